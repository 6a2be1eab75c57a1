#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in a folder of their
# own and runs every target for a fixed time each, one after the other.
#
#   fuzz/run-all.sh [SECONDS]        (default 60 per target)
#
# Build folder: $RINGVANE_FUZZ_BUILD_DIR, default build-fuzz/ in the checkout.
# New inputs the fuzzer finds stay in <build>/fuzz-work/<name>/; an input
# that crashes, hangs, leaks or trips a sanitizer is copied into
# fuzz/corpus/<name>/ as a regression case, so the corpus replays under ctest
# keep it. Exit status 0 only when no target found anything.
set -euo pipefail
case ${1:-} in
  -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RINGVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DRINGVANE_FUZZ=ON -DRINGVANE_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

targets=()
for source in "$root"/fuzz/*.cpp; do
  name=$(basename "$source" .cpp)
  [[ $name == replay_main ]] || targets+=("$name")
done
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

# The code under test logs; at fuzzing speed the log would fill the disk.
export RINGVANE_HOME=$build/fuzz-home
mkdir -p "$RINGVANE_HOME/log"
ln -sfn /dev/null "$RINGVANE_HOME/log/system.log"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
for name in "${targets[@]}"; do
  work=$build/fuzz-work/$name artifacts=$build/fuzz-artifacts/$name
  mkdir -p "$work" "$artifacts" "$root/fuzz/corpus/$name"
  find "$artifacts" -type f -delete
  echo "== $name: $seconds s"
  # New inputs go to the work folder (the first one); the corpus is only read.
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done " "$build/fuzz-$name.log" | tail -2 | sed 's/^/   /'
  else
    failed+=("$name")
    echo "   finding; log: $build/fuzz-$name.log"
    grep -m3 -E "ERROR: |runtime error:|SUMMARY: " "$build/fuzz-$name.log" | sed 's/^/   /' || true
  fi
  for found in "$artifacts"/*; do
    [[ -f $found ]] || continue
    case=$root/fuzz/corpus/$name/$(basename "$found")
    cp "$found" "$case"
    echo "   regression case: ${case#"$root"/}"
  done
done

if ((${#failed[@]})); then
  echo "findings in: ${failed[*]}"
  exit 1
fi
echo "no findings (${#targets[@]} targets, $seconds s each)"
