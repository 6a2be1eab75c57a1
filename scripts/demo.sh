#!/usr/bin/env bash
# Installs what is missing, builds what the main job runs, and runs it: the
# stand-in lookup service on 127.0.0.1, a simulated incoming call through the
# library, and the companion app on the same device home.
#
#   scripts/demo.sh [--keep]
#
# --keep keeps the run's temporary folder (device home, settings, logs) and
# says where it is. RINGVANE_LOCALE and RINGVANE_DEMO_NUMBER choose the
# locale and the caller; RINGVANE_BUILD_DIR the build folder (./build).
# Exits non-zero, naming the step, when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
for a in "$@"; do
  case $a in
    -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    --keep) ;;
    *) echo "demo.sh: unknown argument $a (see --help)" >&2; exit 2 ;;
  esac
done
# A locale the stand-in has no sample directories for stops the job before the build.
bash tools/demo/run-demo.sh --check-locale
bash scripts/setup.sh lookup-service ringvane ringvane-phone ringvane-app RingvaneApp_bundle
exec bash tools/demo/run-demo.sh "$@" "${RINGVANE_BUILD_DIR:-build}"
