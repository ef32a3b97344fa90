#!/usr/bin/env bash
# Draws the processing dialog and the sample POS host under Wine on the build's private display
# into docs/images/.
set -euo pipefail
"$QUILLET_ROOT/scripts/build.sh"
# shellcheck source=prefix_tools.sh
. "$QUILLET_ROOT/scripts/prefix_tools.sh"
run=$QUILLET_BUILD/wine-run
out=$QUILLET_ROOT/docs/images
quillet_open_wine_run

# The private display has no window manager, so Wine draws the title bar itself only when told to
# (for these programs, in the build's own prefix).
for program in ui_screenshot.exe QuilletSampleHost.exe; do
  "$run" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\X11 Driver" \
    /v Decorated /d N /f >/dev/null 2>&1
done
(cd "$work" && "$run" "$QUILLET_BUILD/tests/ui/ui_screenshot.exe" shown.bmp cancelled.bmp)

# The sample host after a threaded purchase against the simulated server.
"$QUILLET_ROOT/scripts/register.sh" >/dev/null
quillet_ensure_demo_passphrase >/dev/null
quillet_start_payserver "$work/server.log" 1
quillet_write_purchase "$server_port" "$work/purchase.xml"
"$run" "$QUILLET_BUILD/tools/samplehost/QuilletSampleHost.exe" \
  --request "$(quillet_windows_path "$work/purchase.xml")" --servers "$server_host" \
  --run "2:lane 1" \
  --screenshot "$(quillet_windows_path "$work/host.bmp")" >/dev/null

mkdir -p "$out"
convert "$work/shown.bmp" -strip "$out/processing-dialog.png"
convert "$work/cancelled.bmp" -strip "$out/processing-dialog-cancel-sent.png"
convert "$work/host.bmp" -strip "$out/sample-host.png"
echo "quillet screenshot: wrote processing-dialog.png, processing-dialog-cancel-sent.png and" \
  "sample-host.png in docs/images/"
