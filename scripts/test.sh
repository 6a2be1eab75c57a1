#!/usr/bin/env bash
# Installs what is missing, builds the project with its tests (not the
# benchmarks: bench/run.sh builds those) and runs every test with ctest.
#
#   scripts/test.sh [-DOPTION=VALUE ...]
#
# Build folder: $RINGVANE_BUILD_DIR, default ./build. -D options go to the
# configure step (for example -DRINGVANE_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
for a in "$@"; do
  case $a in
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -D*) ;;
    *) echo "test.sh: unknown argument $a (see --help)" >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh -DRINGVANE_BENCH=OFF "$@"
ctest --test-dir "${RINGVANE_BUILD_DIR:-build}" --output-on-failure --no-tests=error -j "$(nproc)"
