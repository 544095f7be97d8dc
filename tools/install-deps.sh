#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with; only those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  liblua5.1-0-dev libtinyxml-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 mesa-utils
  libopenal-dev libopenal1
  libstb-dev libjpeg62-turbo-dev libpng-dev fonts-dejavu-core
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  libgtk-3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libbullet-dev
  xvfb xauth x11-utils xdg-utils
  strace
  locales
  ccache lld clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  # Another apt-get (a machine updating itself) holds the dpkg lock for a while: wait for it.
  lock_wait=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -q \
    --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale, so the tests can show that numbers are read and written the same way in it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [[ $(id -u) -eq 0 ]]; then
    sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen 2>/dev/null || true
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null 2>&1 || localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
  fi
fi
