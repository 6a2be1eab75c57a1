#!/bin/bash
# The phone host with a stand-in library: the library's initializer runs in
# dlopen, sees the host's classes, and a replaced setText: sees the phone's
# incoming-call code as its caller; the parent merges and reports.
#   host_test.sh RINGVANE-PHONE STANDIN-LIBRARY HOME
set -u
phone=$1 standin=$2 home=$3
export RINGVANE_HOME=$home RINGVANE_TIME_SCALE=${RINGVANE_TIME_SCALE:-0.02}
rm -rf "$home" && mkdir -p "$home"
# The host wants the settings file that a library reads; the stand-in reads none.
: > "$home/settings.plist"
out=$home/out.txt err=$home/err.txt
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qxF -- "$1" "$out" || fail "no line: $1"; }
lacks() { ! grep -qF -- "$1" "$out" || fail "unexpected: $1"; }
# The first line comes before the second in the merged output.
before() {
  local a b
  a=$(grep -nxF -- "$1" "$out" | head -1 | cut -d: -f1)
  b=$(grep -nxF -- "$2" "$out" | head -1 | cut -d: -f1)
  [[ -n $a && -n $b && $a -lt $b ]] || fail "\"$1\" not before \"$2\""
}
run() { "$phone" "$@" >"$out" 2>"$err"; }

# iOS 7: three phone processes and a foreign one.
run --ios 7.1 --library "$standin" --linger 1 --recents --foreign com.example.notes call +46812345670
[[ $? -eq 0 ]] || fail "iOS 7 run exited $?: $(cat "$err")"
bundle() {
  case $1 in
    springboard) echo com.apple.springboard ;;
    mobilephone) echo com.apple.mobilephone ;;
    InCallService) echo com.apple.InCallService ;;
    *) echo "$1" ;;
  esac
}
for p in springboard mobilephone InCallService com.example.notes; do
  before "[$p] standin: initializer in $(bundle $p)" "[$p] library loaded: libphone_standin.so"
  has "[$p] done"
done
before "[springboard] library loaded: libphone_standin.so" "[springboard] call: incoming +46812345670"
has "[springboard] standin: SBTelephonyManager found"
has "[mobilephone] standin: SBTelephonyManager missing"
has "[springboard] standin: replaced TPLCDView setText:"
has "[springboard] standin: TPLCDView setText: +46812345670 from IncomingCall code"
has "[mobilephone] standin: MPIncomingPhoneCallControllerLCDView setText: +46812345670 from IncomingCall code"
has "[InCallService] standin: InCallLCDView setText: +46812345670 from IncomingCall code"
before "[mobilephone] call: incoming +46812345670" "[mobilephone] main line: +46812345670"
before "[mobilephone] call: answered" "[mobilephone] call: ended"
has "[mobilephone] recents 0: +46812345670 | mobile"
has "[com.example.notes] standin: InCallLCDView missing"
lacks "[com.example.notes] call:"

# iOS 8: the in-call service's name label; no LCD views anywhere.
run --ios 8.1 --library "$standin" --linger 0 --ring 2 --answered no call +4631112233
[[ $? -eq 0 ]] || fail "iOS 8 run exited $?"
has "[InCallService] main line: +4631112233"
has "[InCallService] call: missed"
has "[InCallService] standin: InCallLCDView missing"
lacks "[InCallService] standin: replaced"
lacks "[mobilephone] standin: replaced"

# Without a library, and with one that cannot be loaded.
run --ios 5.0 --only springboard --linger 0 call 0812345
[[ $? -eq 0 ]] || fail "plain run exited $?"
has "[springboard] main line: 0812345"
lacks "[mobilephone]"
run --ios 6.0 --library "$home/missing.so" --linger 0 call 0812345
[[ $? -ne 0 ]] || fail "a library that cannot load passed"
grep -q '^\[springboard\] cannot load library: ' "$out" || fail "no load error printed"
grep -q 'springboard exited with status 3' "$err" || fail "no exit status reported: $(cat "$err")"

# A library without its settings file: said on stderr, no process started.
RINGVANE_SETTINGS=$home/none.plist run --ios 7.1 --library "$standin" --linger 0 call 0812345
[[ $? -eq 1 ]] || fail "a run without the settings file did not fail"
grep -q "^ringvane-phone: no settings file at $home/none.plist " "$err" || fail "no settings error: $(cat "$err")"
lacks "started"

# A process that crashes.
STANDIN_CRASH_IN=com.apple.mobilephone run --ios 7.0 --library "$standin" --linger 0 call 0812345
[[ $? -ne 0 ]] || fail "a crash passed"
grep -q 'mobilephone crashed (signal 6' "$err" || fail "no crash reported: $(cat "$err")"
has "[springboard] done"

# Wrong use.
run --ios 9.0 call 0812345
[[ $? -eq 2 ]] || fail "iOS 9 accepted"
run --ios 7.0
[[ $? -eq 2 ]] || fail "a run without a call accepted"

[[ $failures -eq 0 ]] && echo "host test passed"
exit $((failures > 0))
