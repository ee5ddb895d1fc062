#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a virtual one from xvfb-run.
# Editor tests paint off-screen and need none; the standalone window test does.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] || ! command -v xvfb-run >/dev/null; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1200x24" "$@"
