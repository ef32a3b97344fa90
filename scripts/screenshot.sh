#!/usr/bin/env bash
# Draws the processing dialog under Wine on the build's private display into docs/images/.
set -euo pipefail
"$QUILLET_ROOT/scripts/build.sh" ui_screenshot
run=$QUILLET_BUILD/wine-run
out=$QUILLET_ROOT/docs/images
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The private display has no window manager, so Wine draws the title bar itself only when told to
# (for this one program, in the build's own prefix).
"$run" reg add 'HKCU\Software\Wine\AppDefaults\ui_screenshot.exe\X11 Driver' \
  /v Decorated /d N /f >/dev/null 2>&1
(cd "$work" && "$run" "$QUILLET_BUILD/tests/ui/ui_screenshot.exe" shown.bmp cancelled.bmp)

mkdir -p "$out"
convert "$work/shown.bmp" -strip "$out/processing-dialog.png"
convert "$work/cancelled.bmp" -strip "$out/processing-dialog-cancel-sent.png"
echo "quillet screenshot: wrote processing-dialog.png and processing-dialog-cancel-sent.png" \
  "in docs/images/"
