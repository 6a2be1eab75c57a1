#!/bin/bash
# The app driver starts RingvaneApp and prints its start-up; URLs reach the
# app only by its declared scheme; a step that finds nothing fails the run.
#   ringvane_app_test.sh RINGVANE-APP HOME
set -u
app=$1 home=$2
rm -rf "$home" && mkdir -p "$home"
out=$home/out.txt err=$home/err.txt
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qxF -- "$1" "$out" || fail "no line: $1"; }
before() {
  local a b
  a=$(grep -nxF -- "$1" "$out" | head -1 | cut -d: -f1)
  b=$(grep -nxF -- "$2" "$out" | head -1 | cut -d: -f1)
  [[ -n $a && -n $b && $a -lt $b ]] || fail "\"$1\" not before \"$2\""
}
run() { "$app" --home "$home" --bundle-id com.example.ringvane --pause 0.5 --linger 0.5 "$@" >"$out" 2>"$err"; }

# Started by a URL; then one URL of the app's scheme (in upper case too) and one of another.
run --launch-url rvn:// url rvn://0701234567 url RVN://x url http://example.com/
status=$?
[[ $status -eq 0 ]] || fail "start-up run exited $status: $(cat "$err")"
before "launch: $(sed -n 's/^launch: //p' "$out" | head -1)" "window shown"
before "window shown" "screen: UINavigationController"
before "screen: UINavigationController" "launched"
before "launched" "URL to app: rvn:// -> NO"
before "URL to app: rvn:// -> NO" "> url rvn://0701234567"
has "URL to app: rvn://0701234567 -> NO"
has "URL to app: RVN://x -> NO"
has "URL to app: http://example.com/ -> NO"
before "launched" "ended"
grep -q "^launch: .*RingvaneApp.app$" "$out" || fail "no bundle in the launch line"

# A tab bar the app does not show yet: the step fails and so does the run.
run tab Search
status=$?
[[ $status -eq 1 ]] || fail "failed step exited $status"
has "step failed: tab: tab bar: none on screen"
has "ended after a failed step"

# Usage errors stop before the app starts.
"$app" --pause never >/dev/null 2>"$err"
[[ $? -eq 2 ]] || fail "a bad option does not exit 2"
"$app" jump >/dev/null 2>"$err"
[[ $? -eq 2 ]] || fail "an unknown step does not exit 2"

if [[ $failures -gt 0 ]]; then
  echo "--- output"; cat "$out"; echo "--- errors"; cat "$err"
  exit 1
fi
echo "ringvane-app: all checks passed"
