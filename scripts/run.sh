#!/usr/bin/env bash
# Builds the program and starts it. With a display it opens the window; pass --headless to run
# the loopback host instead (it prints QX_LOOPBACK_URL=... to open in a browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
(cd web && npm run --silent build)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quorvane-desktop
exec build/src/desktop/quorvane-desktop "$@"
