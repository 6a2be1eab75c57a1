#!/bin/bash
# The app against a lookup service, directories, web pages and a device that
# misbehave, end to end through the app driver. Each fault ends as the app's
# rules say, the app stays usable in the same run (a caller handed over
# afterwards is still offered for saving), and what was stored before (the
# cached results, the settings, the source list) is still there.
#   app_faults_test.sh RINGVANE-APP LOOKUP-SERVICE RINGVANE-PHONE LIBRARY WORKDIR
source "$(dirname "$0")/app_run.sh" "$@"

NUMBER=0846500400
NOT_FOUND="bubble: No match for $NUMBER"
OFFERED="contact offered: Linnea Gransjo"
SETTINGS_ALERT='question: "Ringvane" "Error loading settings (No internet connection?) Please restart the application!" buttons "close"'
# After the fault, in the same run: a caller handed over with his details.
HAND_OVER=(url "rvn://0701234567...Anna||Berg.Storgatan/1.Ekby" until "contact offered: Anna")
CACHED="Ann||Lee;!0701234567;!2014-02-05 14:30;!Main Street 1;!Springfield;!(null);!12345;!(null)"

# The stand-in again on the ports the settings file names, with these fault
# options (or none).
restart_service() {
  stop_service
  local ports=(--port "${HOST#*:}")
  [[ -n ${FALLBACK:-} ]] && ports+=(--fallback-port "${FALLBACK#*:}")
  "$SERVICE" "${ports[@]}" --settings "$RINGVANE_SETTINGS" "$@" >"$svc_log" 2>&1 &
  svc_pid=$!
  svc_mark=0
  for _ in $(seq 200); do
    grep -q "listening on" "$svc_log" 2>/dev/null && return 0
    sleep 0.02
  done
  fail "the lookup service did not start again: $(cat "$svc_log")"
}

# The app domain as a first good search left it, with one cached result and
# a setting of the user's; optionally with the day's settings forgotten.
baseline=$WORK/baseline.plist
restore() {
  cp "$baseline" "$PREFS"
  if [[ ${1:-} == forget-date ]]; then
    python3 -c "
import plistlib, sys
with open(sys.argv[1], 'rb') as f: d = plistlib.load(f)
d['urldate'] = ''
with open(sys.argv[1], 'wb') as f: plistlib.dump(d, f)" "$PREFS"
  fi
  # The damaged copies of an earlier case are not this one's.
  rm -f "$PREFS".damaged-*
}
kept() {
  [[ $(cache_list) == "$CACHED" ]] || fail "$1: cacheList is now: $(cache_list | tr '\n' ' ')"
  pref_is SaveContact 0
  pref_is countrySetting sv_SE
  [[ $(pref urlstring) == "$sourceList" ]] || fail "$1: the source list changed"
}

section "the baseline: one good search"
start_service --fallback-port 0
FALLBACK=$(sed -n 's/^lookup-service fallback on //p' "$svc_log")
seed_prefs cacheList "<array><string>$CACHED</string></array>" SaveContact "<string>0</string>"
app type $NUMBER search until "$OFFERED"
ran_clean "the baseline run"
sourceList=$(pref urlstring)
[[ $sourceList == *"/dir/ringlista?who=[NR]"* ]] || fail "no source list stored: $sourceList"
cp "$PREFS" "$baseline"
[[ $(pref urldate) =~ ^[0-9]{7,9}$ ]] || fail "no date stamp in the baseline"

section "settings that fail: the stored ones serve the search, and stay"
# Settings request, then the search on the list stored before.
while IFS='|' read -r name options ends; do
  # shellcheck disable=SC2086
  restart_service $options
  restore forget-date
  app type $NUMBER search until "$ends" "${HAND_OVER[@]}"
  ran_clean "$name"
  has "$ends"
  has "contact offered: Anna Berg"
  kept "$name"
  pref_is urldate ""
done <<'ROWS'
wrong signature|--bad-settings wrong-signature|contact offered: Linnea Gransjo
a reply without the marker|--bad-settings no-marker|contact offered: Linnea Gransjo
a reply that is an error page|--bad-settings html|contact offered: Linnea Gransjo
ROWS
# Each of those reached the fallback host with the same request (the marker
# was missing, the first answer unusable) but a wrong signature did not.
restart_service --bad-settings fallback-only
restore forget-date
app type $NUMBER search until "$OFFERED"
ran_clean "fallback host only"
[[ $(count_requests "(fallback) GET /vcard_iphone.aspx") -eq 1 ]] || fail "the fallback host was not asked once"
has "$OFFERED"
[[ $(cache_list) == "$CACHED" ]] || fail "fallback host only: cacheList is now: $(cache_list | tr '\n' ' ')"
pref_is SaveContact 0

section "the service down: the settings alert, no match, and the app goes on"
stop_service
restore forget-date
app type $NUMBER search until "$NOT_FOUND" alert close "${HAND_OVER[@]}"
ran_clean "the service down"
before "$SETTINGS_ALERT" "$NOT_FOUND"
has "contact offered: Anna Berg"
kept "the service down"

section "directory pages that fail: no match, and the app goes on"
while IFS='|' read -r name options; do
  # shellcheck disable=SC2086
  restart_service $options
  restore
  app type $NUMBER search until "$NOT_FOUND" "${HAND_OVER[@]}"
  ran_clean "$name"
  saw "GET /dir/ringlista?who=$NUMBER"
  has "$NOT_FOUND"
  has "contact offered: Anna Berg"
  kept "$name"
done <<'ROWS'
a stalled page|--bad-pages stalled --stall-seconds 100000
a dripping page|--bad-pages drip
a 20 MB page|--bad-pages huge --huge-mb 20
a page that never ends|--bad-pages endless
a redirect loop|--bad-pages redirect-loop
a redirect to another scheme|--bad-pages redirect-scheme
ROWS
# The file the redirect names was never read into the app.
grep -q "redirect-target" "$out" && fail "the redirect's file reached the app"

section "a web page on another host: its settings link writes nothing, its placeholders stay"
restart_service
restore
app tab Settings until "page finished: " link "Settings on localhost" until "page finished: " \
  tab Search type $NUMBER search until "$OFFERED"
ran_clean "the other-host page"
saw "GET /settings.aspx?Save=0&DeviceID=DEVICEID&country=COUNTRY&"
has "$OFFERED"
kept "the other-host page"

section "a damaged preference file: read as empty, kept aside, the search works"
printf '<?xml version="1.0"?><plist><dict><key>cacheList</key><array><string>Ann' >"$PREFS"
damaged=$(cat "$PREFS")
rm -f "$PREFS".damaged-*
app type $NUMBER search until "$OFFERED"
ran_clean "the damaged preference file"
has "$OFFERED"
aside=$(ls "$PREFS".damaged-* 2>/dev/null | head -1)
[[ -n $aside && $(cat "$aside") == "$damaged" ]] || fail "the damaged file was not kept aside as it was"
pref_is countrySetting sv_SE
[[ $(pref urlstring) == "$sourceList" ]] || fail "no source list after the damaged file"

section "a read-only device home: the search works, nothing is changed"
restore
before_ro=$(cat "$PREFS")
as_user=()
# Permissions do not bind root: then the app runs as nobody, on a home
# nobody owns but cannot write (where nobody may run the build at all).
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  "${as_user[@]}" test -x "$APP" -a -r "$(dirname "$APP")" 2>/dev/null || as_user=(none)
fi
if [[ ${as_user[*]} == none ]]; then
  echo "skipped: nobody may not run $APP, and root writes any file"
else
  # The installed bundle shares its files with the build's: it stays as it is.
  home_files() { find "$HOME_DIR" -path "$HOME_DIR/Applications" -prune -o -print0; }
  [[ ${#as_user[@]} -gt 0 ]] && { home_files | xargs -0 chown nobody; chown nobody "$RINGVANE_SETTINGS"; }
  home_files | xargs -0 chmod a-w
  next_run
  "${as_user[@]}" "$APP" --home "$HOME_DIR" --locale sv_SE --pause 1 --linger 1 \
    type $NUMBER search until "$OFFERED" >"$out" 2>"$err"
  status=$?
  home_files | xargs -0 chmod u+w
  [[ ${#as_user[@]} -gt 0 ]] && { home_files | xargs -0 chown "$(id -u)"; chown "$(id -u)" "$RINGVANE_SETTINGS"; }
  ran_clean "the read-only home"
  has "$OFFERED"
  [[ $(cat "$PREFS") == "$before_ro" ]] || fail "the read-only preference file changed"
fi

section "an address book that is damaged or locked: saving fails, the book is left as it is"
book=$HOME_DIR/Library/AddressBook/AddressBook.sqlite
mkdir -p "$(dirname "$book")"
printf 'SQLite format 3\0this is no database' >"$book"
damaged=$(od -c "$book")
# The user saves; the book refuses, and the save step says so.
save_refused() {
  restore
  app --contacts-access granted type $NUMBER search until "$OFFERED" save
  [[ $status -eq 1 ]] || fail "$1: the save run exited $status"
  has "step failed: save: save: the contact was not saved (adding not allowed, or no access)"
  lacks_part "contact saved: "
  kept "$1"
  app --contacts-access granted "${HAND_OVER[@]}"
  ran_clean "$1, the next run"
  has "contact offered: Anna Berg"
}
save_refused "the damaged address book"
[[ $(od -c "$book") == "$damaged" ]] || fail "the damaged address book was written over"

rm -f "$book"
sqlite3 "$book" "CREATE TABLE kept(x); INSERT INTO kept VALUES ('before');"
# Another process holds the book's write lock all through the run.
python3 -c "
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN EXCLUSIVE')
print('locked', flush=True)
time.sleep(float(sys.argv[2]))
c.execute('ROLLBACK')" "$book" 30 >"$WORK/lock.out" &
lock_pid=$!
for _ in $(seq 100); do grep -q locked "$WORK/lock.out" 2>/dev/null && break; sleep 0.05; done
save_refused "the locked address book"
kill "$lock_pid" 2>/dev/null
wait "$lock_pid" 2>/dev/null
[[ $(sqlite3 "$book" "SELECT x FROM kept" 2>/dev/null) == before ]] || fail "the locked book lost what it held"

finish
