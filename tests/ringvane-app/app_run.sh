# Sourced by the app's end-to-end scripts: a stand-in lookup service of the
# script's own on a free 127.0.0.1 port, the settings file it writes, one
# device home that the app driver and the phone host share, and the checks
# on what they printed, what the service saw and what the app domain holds.
#
#   source app_run.sh APP SERVICE PHONE LIBRARY WORKDIR
#
# Checks never stop the script: each failing one prints "FAIL: ..." and the
# script's end (finish) says whether any failed, with the last run's output.
set -u
APP=$1 SERVICE=$2 PHONE=$3 LIBRARY=$4 WORK=$5
export RINGVANE_TIME_SCALE=${RINGVANE_TIME_SCALE:-0.05}
export RINGVANE_SETTINGS=$WORK/settings.plist
unset RINGVANE_LOG_STDERR RINGVANE_BUNDLE_ID RINGVANE_AD_OUTCOME
DOMAIN=com.example.ringvane
HOME_DIR=$WORK/home
PREFS=$HOME_DIR/Library/Preferences/$DOMAIN.plist
# The device's uniqueIdentifier is the platform's default; its deviceId:
# the last 20 characters, "91", the first 4.
DEVICE_ID=456789abcdef01234567910123
svc_log=$WORK/service.log
failures=0 svc_pid= svc_mark=0 HOST= run_no=0 out=/dev/null err=/dev/null failed_runs=" "

rm -rf "$WORK" && mkdir -p "$HOME_DIR/Applications"
# Installed as on the device: the library takes the directory logo from it.
# Linked, not copied, where the build is on the same disk: several scripts run
# at once, each with a home of its own.
bundle=$(dirname "$APP")/../../app/RingvaneApp.app
if [[ -d $bundle ]]; then
  cp -Rl "$bundle" "$HOME_DIR/Applications/" 2>/dev/null ||
    { rm -rf "$HOME_DIR/Applications/RingvaneApp.app"; cp -R "$bundle" "$HOME_DIR/Applications/"; }
fi

section() { echo "== $*"; }
fail() {
  echo "FAIL (run $run_no): $*"
  failures=$((failures + 1))
  [[ $failed_runs == *" $run_no "* ]] || failed_runs+="$run_no "
}
# Each run's output and errors stay in WORKDIR/run-N.out and run-N.err.
next_run() {
  run_no=$((run_no + 1))
  out=$WORK/run-$run_no.out err=$WORK/run-$run_no.err
  svc_mark=$(wc -l <"$svc_log" 2>/dev/null || echo 0)
}

stop_service() {
  [[ -n $svc_pid ]] || return 0
  kill "$svc_pid" 2>/dev/null
  wait "$svc_pid" 2>/dev/null
  svc_pid=
}
trap stop_service EXIT

# start_service [lookup-service options]: a fresh service and settings file.
start_service() {
  stop_service
  rm -f "$RINGVANE_SETTINGS"
  "$SERVICE" --port 0 --settings "$RINGVANE_SETTINGS" --write-settings "$@" >"$svc_log" 2>&1 &
  svc_pid=$!
  svc_mark=0
  for _ in $(seq 200); do
    grep -q "settings written" "$svc_log" 2>/dev/null && break
    sleep 0.02
  done
  HOST=$(sed -n 's/^lookup-service listening on //p' "$svc_log")
  [[ -n $HOST ]] || { echo "FAIL: the lookup service did not start: $(cat "$svc_log")"; exit 1; }
}

# app [driver options and steps]: one run of the app on the device home.
app() {
  next_run
  "$APP" --home "$HOME_DIR" --locale "${LOCALE:-sv_SE}" --pause 1 --linger 1 "$@" >"$out" 2>"$err"
  status=$?
}

# phone [ringvane-phone options and steps]: one run of the phone host, on the
# end-to-end scenarios' clock (a busy machine's delays stay small next to
# the call flow's pauses). The library never frees some objects on purpose,
# so leak reports of the phone processes are off (and only there). The ring
# is long, so that every process's lookup ends while the phone rings, even on
# a loaded machine.
phone() {
  next_run
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    RINGVANE_TIME_SCALE=0.1 RINGVANE_LOCALE=${LOCALE:-sv_SE} "$PHONE" --library "$LIBRARY" --home "$HOME_DIR" --ring 20 "$@" >"$out" 2>"$err"
  status=$?
}

ran_clean() { [[ $status -eq 0 ]] || fail "$1 exited $status: $(tail -3 "$err")"; }

# On the last run's output.
has() { grep -qxF -- "$1" "$out" || fail "no line: $1"; }
has_part() { grep -qF -- "$1" "$out" || fail "nothing holds: $1"; }
lacks_part() { ! grep -qF -- "$1" "$out" || fail "a line holds: $1"; }
before() {
  local a b
  a=$(grep -nxF -- "$1" "$out" | head -1 | cut -d: -f1)
  b=$(grep -nxF -- "$2" "$out" | tail -1 | cut -d: -f1)
  [[ -n $a && -n $b && $a -lt $b ]] || fail "\"$1\" not before \"$2\""
}

# Requests the service saw during the last run, as it logged them: the
# request line without the protocol ("GET /path?query"), in order.
requests() {
  tail -n +"$((svc_mark + 1))" "$svc_log" | grep -E '^(\(fallback\) )?(GET|POST) ' |
    sed -E 's/ HTTP\/1\.[01]( \|.*)?$//'
}
saw() { requests | grep -qxF -- "$1" || fail "the service did not see: $1"; }
saw_part() { requests | grep -qF -- "$1" || fail "the service saw nothing with: $1"; }
saw_none() { ! requests | grep -qF -- "$1" || fail "the service saw: $(requests | grep -F -- "$1" | head -1)"; }
count_requests() { requests | grep -cF -- "$1"; }

# The app domain's text value under KEY, or "(absent)".
pref() {
  [[ -f $PREFS ]] || { echo "(absent)"; return; }
  awk -v key="<key>$1</key>" '
    index($0, key) { found = 1; next }
    found && /<string\/>/ { print ""; done = 1; exit }
    found && /<string>/ { sub(/^[ \t]*<string>/, ""); sub(/<\/string>[ \t]*$/, ""); print; done = 1; exit }
    found && /<(true|false)\/>/ { gsub(/[ \t<\/>]/, ""); print; done = 1; exit }
    found { print "(not a text)"; done = 1; exit }
    END { if (!done) print "(absent)" }' "$PREFS"
}
pref_is() { local v; v=$(pref "$1"); [[ $v == "$2" ]] || fail "$1 is \"$v\", not \"$2\""; }
# The entries of the app domain's cacheList, one a line.
cache_list() {
  [[ -f $PREFS ]] || return 0
  awk '/<key>cacheList<\/key>/ { on = 1; next }
       on && /<array\/>/ { exit }
       on && /<string>/ { sub(/^[ \t]*<string>/, ""); sub(/<\/string>[ \t]*$/, ""); print }
       on && /<\/array>/ { exit }' "$PREFS"
}

# The app domain and the other preferences gone, as on a new device.
forget_prefs() { rm -rf "$HOME_DIR/Library/Preferences"; }

# Writes the app domain from scratch: pairs of KEY and a value in plist XML.
seed_prefs() {
  mkdir -p "$(dirname "$PREFS")"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">'
    echo '<plist version="1.0"><dict>'
    while [[ $# -ge 2 ]]; do
      echo "<key>$1</key>$2"
      shift 2
    done
    echo '</dict></plist>'
  } >"$PREFS"
}

# The persistent identifier the store keeps for the app domain.
persistent_id() { cat "$HOME_DIR"/Library/Identifiers/* 2>/dev/null | head -1; }

finish() {
  stop_service
  if [[ $failures -gt 0 ]]; then
    for n in $failed_runs; do
      [[ -f $WORK/run-$n.out ]] || continue
      echo "--- run $n: output"; cat "$WORK/run-$n.out"; echo "--- run $n: errors"; tail -n 20 "$WORK/run-$n.err"
    done
    echo "--- service"; tail -n 40 "$svc_log"
    echo "$failures checks failed (runs in $WORK)"
    exit 1
  fi
  echo "$(basename "$0"): all checks passed"
}
