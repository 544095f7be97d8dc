#!/bin/sh
# Rebuilds the demo tree's generated files from their readable sources into OUT, beside a copy of
# the hand-written files, so that `diff -r demo OUT` shows any output that no longer matches its
# source. Usage: make-demo.sh <tools build dir> <repository root> <OUT>
set -eu
# Level-reading descriptions name their sources from the repository root, so everything runs there.
mkdir -p "$1" "$3"
tools=$(cd "$1" && pwd)
root=$(cd "$2" && pwd)
out=$(cd "$3" && pwd)
cd "$root"

# One generator run per line: tool binary (under the tools build dir), then its arguments; @ROOT@
# is the repository, @OUT@ the tree being made.
steps='
interfacegen/interfacegen @ROOT@/tools/interfacegen/demo_interface.txt @OUT@/Data
levelbuild/levelbuild @ROOT@/tools/levelbuild/demo_level1.txt @OUT@/Data/Levels/level1.lvl
levelbuild/levelbuild @ROOT@/tools/levelbuild/demo_level2.txt @OUT@/Data/Levels/level2.lvl
meshbuild/meshbuild @ROOT@/tools/meshbuild/demo_meshes.txt @OUT@/Data
meshbuild/meshbuild @ROOT@/tools/meshbuild/turret_meshes.txt @OUT@/Data
meshbuild/meshbuild @ROOT@/tools/meshbuild/car_meshes.txt @OUT@/Data
meshbuild/meshbuild @ROOT@/tools/meshbuild/pickup_meshes.txt @OUT@/Data
meshbuild/meshbuild @ROOT@/tools/meshbuild/level_meshes.txt @OUT@/Data
meshbuild/meshbuild @ROOT@/tools/meshbuild/minimap_meshes.txt @OUT@/Data
meshbuild/meshbuild @ROOT@/tools/meshbuild/scenery_meshes.txt @OUT@/Data
particletex/particletex @OUT@/Data/Textures
scramble/kelvane-scramble @ROOT@/tools/scramble/demo_links.txt @OUT@/Data/links.txt
skytex/skytex @OUT@/Data/Textures
soundgen/soundgen @ROOT@/tools/soundgen/demo_sounds.txt @OUT@/Data
texgen/texgen @ROOT@/tools/texgen/demo_textures.txt @OUT@/Data/Textures
texgen/texgen @ROOT@/tools/texgen/shot_textures.txt @OUT@/Data/Textures
texgen/texgen @ROOT@/tools/texgen/vehicle_textures.txt @OUT@/Data/Textures
texgen/texgen @ROOT@/tools/texgen/level_textures.txt @OUT@/Data/Textures
videogen/videogen @ROOT@/tools/videogen/demo_videos.txt @OUT@/Data
'

# Generated files first land in an empty tree, which tells them apart from hand-written ones.
generated=$(mktemp -d)
trap 'rm -rf "$generated"' EXIT
# The tools write into existing folders: give them the demo tree's folder layout.
(cd "$root/demo" && find . -type d) | while read -r dir; do mkdir -p "$generated/$dir"; done
echo "$steps" | while read -r tool args; do
  [ -n "$tool" ] || continue
  args=$(echo "$args" | sed "s#@ROOT@#$root#g; s#@OUT@#$generated#g")
  # shellcheck disable=SC2086
  "$tools/$tool" $args >/dev/null
done

mkdir -p "$out"
(cd "$root/demo" && find . -type f) | while read -r file; do
  if [ ! -e "$generated/$file" ]; then
    mkdir -p "$out/$(dirname "$file")"
    cp "$root/demo/$file" "$out/$file"
  fi
done
cp -R "$generated"/. "$out"/
