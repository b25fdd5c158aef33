#!/usr/bin/env bash
# Pictures of the windows for the user guide and the README (the main window, the dialogs, each sheet of the options
# and the keystroke seeding window): starts the windows under Xvfb (offscreen when Xvfb is
# missing) on a prepared folder and saves PNGs into docs/images/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
BUILD_DIR="$top/build" "$top/scripts/build.sh"
out="$top/docs/images"
mkdir -p "$out"
if command -v xvfb-run >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$top/build/tests/ui_screenshots" "$out"
else
  QT_QPA_PLATFORM=offscreen "$top/build/tests/ui_screenshots" "$out"
fi
ls "$out"
