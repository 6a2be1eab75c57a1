#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them and prints their figures.
#
#   bench/run.sh [BUILD-DIR]      (default: build-bench in the source tree)
#
# Each program runs in a device home of its own under a temporary folder,
# with the system's pacing scaled to zero (RINGVANE_TIME_SCALE=0). Extra
# Google Benchmark options go in RINGVANE_BENCH_ARGS. Exits non-zero when a
# benchmark failed.
set -euo pipefail
case ${1:-} in
  -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
  -*) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRINGVANE_BENCH=ON > /dev/null
cmake --build "$build" --target bench_hooks bench_lookup bench_pages bench_regexp bench_app

work=$(mktemp -d "${TMPDIR:-/tmp}/ringvane-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export RINGVANE_TIME_SCALE=0
export RINGVANE_BENCH_SUMMARY="$work/figures.tsv"
: > "$RINGVANE_BENCH_SUMMARY"

status=0
for program in bench_hooks bench_lookup bench_pages bench_regexp bench_app; do
  echo
  echo "== $program"
  mkdir -p "$work/$program"
  # shellcheck disable=SC2086
  RINGVANE_HOME="$work/$program" "$build/bench/$program" ${RINGVANE_BENCH_ARGS:-} || status=1
done
# Before iOS 7 the library lets the phone free its call views: the resident
# size over 200 lookups without them.
echo
echo "== bench_lookup, iOS 6.1"
mkdir -p "$work/bench_lookup-ios6"
RINGVANE_BENCH_IOS=6.1 RINGVANE_HOME="$work/bench_lookup-ios6" "$build/bench/bench_lookup" \
  --benchmark_filter=ResidentSize || status=1

echo
echo "== figures"
awk -F '\t' '
  { what[NR] = $1; value[NR] = $2; note[NR] = $3
    if (length($1) > w1) w1 = length($1)
    if (length($2) > w2) w2 = length($2) }
  END { for (i = 1; i <= NR; i++) printf "%-*s  %-*s  %s\n", w1, what[i], w2, value[i], note[i] }
' <(LC_ALL=C sort -s -t "$(printf '\t')" -k1,1 "$RINGVANE_BENCH_SUMMARY")
exit $status
