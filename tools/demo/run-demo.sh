#!/usr/bin/env bash
# The main job: the stand-in lookup service with its sample directories on
# 127.0.0.1, a settings file pointing at it, one incoming call on iOS 7
# through the three simulated phone processes with the real libringvane.so,
# and then the companion app on the same device home: the caller handed
# over by the library's launch URL and saved, a manual search, and a flag
# flipped on the Settings tab. Every step checks what it shows: a step that
# fails ends the job with its name and a non-zero status.
#
#   tools/demo/run-demo.sh [--keep] [BUILD-DIR]     (default: build)
#   tools/demo/run-demo.sh --check-locale           (only the locale check)
#
# RINGVANE_LOCALE (default sv_SE) chooses the locale: one the stand-in has
# sample directories for, both for the call and for the app's manual search.
# RINGVANE_DEMO_NUMBER (default: a caller listed there) chooses the caller.
# The run's device home, settings and logs are in a temporary folder, removed
# at the end unless --keep is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

keep=false check_only=false build=build
for a in "$@"; do
  case $a in
    -h|--help) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
    --keep) keep=true ;;
    --check-locale) check_only=true ;;
    -*) echo "run-demo.sh: unknown option $a" >&2; exit 2 ;;
    *) build=$a ;;
  esac
done

# ------------------------------------------------------------ the locale

fixtures=tools/lookup-service/fixtures
export RINGVANE_LOCALE=${RINGVANE_LOCALE:-sv_SE}
# The locales the stand-in serves to both the library (a parser list) and
# the app (a settings payload).
served=()
for list in "$fixtures"/parsers/*.txt; do
  l=$(basename "$list" .txt)
  [ -f "$fixtures/settings/$l.txt" ] && served+=("$l")
done
lacks=()
[[ $RINGVANE_LOCALE =~ ^[A-Za-z0-9_-]+$ ]] || lacks=("the call" "the app's manual search")
[[ ${#lacks[@]} -eq 0 && ! -f $fixtures/parsers/$RINGVANE_LOCALE.txt ]] && lacks+=("the call")
[[ ${#lacks[@]} -lt 2 && ! -f $fixtures/settings/$RINGVANE_LOCALE.txt ]] && lacks+=("the app's manual search")
if ((${#lacks[@]})); then
  missing=$(IFS=,; echo "${lacks[*]}" | sed 's/,/ and /')
  echo "demo: the stand-in service has no sample directories for $missing in the locale" \
       "\"$RINGVANE_LOCALE\"; it has them for both in: ${served[*]}" >&2
  exit 1
fi
# A caller each served locale's directories list.
case $RINGVANE_LOCALE in
  sv_SE) listed=+46846500400 ;;
  en_GB) listed=+442079460456 ;;
  en_IE) listed=02079460123 ;;
  *) listed= ;;
esac
number=${RINGVANE_DEMO_NUMBER:-$listed}
if [ -z "$number" ]; then
  echo "demo: no sample caller is known for the locale $RINGVANE_LOCALE; set RINGVANE_DEMO_NUMBER" >&2
  exit 1
fi
$check_only && exit 0

# ------------------------------------------------------------ the run

for program in lookup-service/lookup-service ringvane-phone/ringvane-phone ringvane-app/ringvane-app; do
  if [ ! -x "$build/tools/$program" ]; then
    echo "demo: $build/tools/$program is not built (scripts/demo.sh builds it)" >&2
    exit 1
  fi
done
app=$build/tools/ringvane-app/ringvane-app

work=$(mktemp -d "${TMPDIR:-/tmp}/ringvane-demo.XXXXXX")
export RINGVANE_HOME="$work/home"
export RINGVANE_SETTINGS="$work/settings.plist"
export RINGVANE_TIME_SCALE=${RINGVANE_TIME_SCALE:-0.1}

step="starting"
service=
finish() {
  local status=$?
  [ -n "$service" ] && { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
  if [ "$status" -ne 0 ]; then
    echo "demo: FAILED at the step \"$step\" (status $status); device home and logs kept in $work" >&2
  elif $keep; then
    echo "(device home and logs kept in $work)"
  else
    rm -rf "$work"
    echo "(device home and logs removed; scripts/demo.sh --keep keeps them)"
  fi
  exit "$status"
}
trap finish EXIT
failed() {
  echo "demo: $*" >&2
  exit 1
}

mkdir -p "$RINGVANE_HOME/Applications"
# The app installed as on the device (the library takes the directory logo
# from its bundle): hard links to the build's bundle where the disk is the
# same, else a symbolic link; never a copy.
bundle=$root/$build/app/RingvaneApp.app
[ -d "$bundle" ] || failed "the app bundle $bundle is not built"
cp -R -l "$bundle" "$RINGVANE_HOME/Applications/" 2>/dev/null ||
  { rm -rf "$RINGVANE_HOME/Applications/RingvaneApp.app"; ln -s "$bundle" "$RINGVANE_HOME/Applications/"; }

step="the stand-in lookup service"
"$build/tools/lookup-service/lookup-service" --port 0 --settings "$RINGVANE_SETTINGS" --write-settings \
  > "$work/service.log" 2>&1 &
service=$!
for _ in $(seq 200); do
  grep -q "listening on" "$work/service.log" 2>/dev/null && [ -s "$RINGVANE_SETTINGS" ] && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.05
done
grep -m1 "listening on" "$work/service.log" || failed "the service did not start: $(cat "$work/service.log")"

step="the incoming call"
echo "== incoming call from $number on iOS 7.1 (locale $RINGVANE_LOCALE, time scale $RINGVANE_TIME_SCALE)"
"$build/tools/ringvane-phone/ringvane-phone" --ios 7.1 --library "$build/library/libringvane.so" \
  --home "$RINGVANE_HOME" --answer yes call "$number" | tee "$work/phone.log"
grep -q "^\[mobilephone\] main line: " "$work/phone.log" || failed "the phone application showed no caller"
grep -v "^\[mobilephone\] main line: $number\$" "$work/phone.log" | grep -q "^\[mobilephone\] main line: " ||
  failed "the call screen showed no name for $number"

echo "== result cache (cacheList) after the call"
prefs=$(grep -l "<key>cacheList</key>" "$RINGVANE_HOME"/Library/Preferences/*.plist 2>/dev/null | head -n1 || true)
[ -n "$prefs" ] || failed "the result cache is empty after the call"
awk '/<key>cacheList<\/key>/{on=1; next} on && /<string>/{gsub(/^[ \t]*<string>|<\/string>$/,""); print "  " $0} on && /<\/array>/{exit}' "$prefs"
echo "== requests the stand-in service saw"
grep -E "^GET " "$work/service.log" | sed 's/^/  /'

# The app's screen as the driver prints it, then the requests the service
# saw meanwhile. Left out here: the start-up's bookkeeping (bundle, window,
# screens going), the own ad page's blank first load and the table rows.
# The driver's status is the step's.
run_app() {
  local from
  from=$(wc -l < "$work/service.log")
  "$app" --home "$RINGVANE_HOME" --locale "$RINGVANE_LOCALE" --contacts-access granted "$@" 2>>"$work/app.err" |
    { grep -vE '^(off-screen )?(rows: |row [0-9]+: )|^(launch: |window shown$|launched$|ended$|screen gone: )|about:blank' || true; } |
    sed 's/^/  /'
  echo "  -- requests:"
  tail -n +"$((from + 1))" "$work/service.log" | { grep -E "^(\(fallback\) )?(GET|POST) " || true; } |
    sed -E 's/ HTTP\/1\.[01].*$//; s/^/    /'
}

step="the app, opened by the library's launch URL"
launch=$(sed -n 's/^\[springboard\] open URL: //p' "$work/phone.log" | head -n1)
[ -n "$launch" ] || failed "the library opened no rvn:// address after the call"
echo "== the app, opened by the library's launch URL: the caller offered and saved"
run_app --launch-url "$launch" until "contact offered: " save until "contact saved: "

step="the app: the number searched by hand"
echo "== the app: $number searched by hand, the contact offered"
run_app type "$number" search until "contact offered: "

step="the app: the Settings tab"
echo "== the app: the Settings tab, \"Ask to save callers\" turned off"
run_app tab Settings until "page finished: " link "Ask to save callers: turn off" until "page finished: "
domain="$RINGVANE_HOME/Library/Preferences/com.example.ringvane.plist"
save=$(awk '/<key>SaveContact<\/key>/{getline; gsub(/^[ \t]*<string>|<\/string>[ \t]*$/,""); print; exit}' "$domain" 2>/dev/null || true)
echo "  SaveContact in the app domain: \"${save:-(absent)}\" (the library asks no more after a call)"
[ "$save" = "0" ] || failed "SaveContact is \"${save:-(absent)}\", not \"0\""
step="done"
