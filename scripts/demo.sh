#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the stand-in lookup
# service on 127.0.0.1, a simulated incoming call through the library, and the
# companion app on the same device home.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${RINGVANE_BUILD_DIR:-build}
if [ ! -x "$build/tools/ringvane-phone/ringvane-phone" ]; then
  echo "The phone host (ringvane-phone) is not built yet: the library and its platform layer are built and tested; run scripts/test.sh."
  exit 0
fi
exec bash tools/demo/run-demo.sh "$build"
