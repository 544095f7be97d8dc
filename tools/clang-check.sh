#!/usr/bin/env bash
# clang-check.sh SOURCE_DIR WORK_DIR [JOBS]
# Compiles every source of the `make fuzz` configuration with clang as far as its errors and
# warnings, writing no objects: the everyday build uses gcc, and code gcc takes can break the
# clang-only fuzz build. ctest runs it as clang_check; a failure prints clang's messages.
set -euo pipefail
source_dir=$1
work_dir=$2
jobs=${3:-2}

if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed (bash tools/install-deps.sh)" >&2
  exit 1
fi
if ! cmake -S "$source_dir" -B "$work_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF \
     -DKELVANE_SYNTAX_ONLY=ON >"$work_dir.configure.log" 2>&1; then
  cat "$work_dir.configure.log" >&2
  exit 1
fi
# Only the compile steps: with no objects written there is nothing to archive or link.
mapfile -t objects < <(ninja -C "$work_dir" -t targets all | sed -n 's/^\([^:]*\.o\): [A-Z]*_COMPILER_.*/\1/p')
if ((${#objects[@]} == 0)); then
  echo "no sources found in $work_dir" >&2
  exit 1
fi
# Every file is checked again on each run: nothing is written that could say it is up to date.
ninja -C "$work_dir" -j "$jobs" -k 0 "${objects[@]}"
echo "clang: ${#objects[@]} compile units without an error or warning"
