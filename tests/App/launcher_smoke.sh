#!/bin/sh
# Starts the real program on a display with no launcher answer and waits for the launcher's
# window to appear; then interrupts it (before the main loop that ends the program at once).
# usage: launcher_smoke.sh PROGRAM DEMO_FOLDER   (run under xvfb-run)
set -u
program=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$demo"/. "$work"/
cd "$work" || exit 1
unset KELVANE_HEADLESS
"$program" &
pid=$!
found=0
i=0
while [ $i -lt 200 ]; do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Kelvane"'; then found=1; break; fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
  i=$((i + 1))
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
code=$?
if [ $found -ne 1 ]; then echo "the launcher did not appear"; exit 1; fi
# Interrupted before the game started: nothing was written.
if [ -e config.cfg ] && ! cmp -s config.cfg "$demo/config.cfg"; then echo "config.cfg written"; exit 1; fi
if [ $code -ne 130 ]; then echo "exit code $code"; exit 1; fi
echo "launcher shown"
