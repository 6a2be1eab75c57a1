#!/usr/bin/env bash
# The main job: the stand-in lookup service with its sample directories on
# 127.0.0.1, a settings file pointing at it, one incoming call on iOS 7
# through the three simulated phone processes with the real libringvane.so,
# and then the companion app on the same device home: the caller handed
# over by the library's launch URL and saved, a manual search, and a flag
# flipped on the Settings tab.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

work=$(mktemp -d "${TMPDIR:-/tmp}/ringvane-demo.XXXXXX")
export RINGVANE_HOME="$work/home"
export RINGVANE_SETTINGS="$work/settings.plist"
export RINGVANE_LOCALE=${RINGVANE_LOCALE:-sv_SE}
export RINGVANE_TIME_SCALE=${RINGVANE_TIME_SCALE:-0.1}
mkdir -p "$RINGVANE_HOME/Applications"
# The app installed as on the device: the library takes the directory logo
# from its bundle.
[ -d "$build/app/RingvaneApp.app" ] && cp -R "$build/app/RingvaneApp.app" "$RINGVANE_HOME/Applications/"

"$build/tools/lookup-service/lookup-service" --port 0 --settings "$RINGVANE_SETTINGS" --write-settings \
  > "$work/service.log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$work/service.log" 2>/dev/null && [ -s "$RINGVANE_SETTINGS" ] && break
  sleep 0.05
done
grep -m1 "listening on" "$work/service.log"

number=${RINGVANE_DEMO_NUMBER:-+46846500400}
echo "== incoming call from $number on iOS 7.1 (locale $RINGVANE_LOCALE, time scale $RINGVANE_TIME_SCALE)"
"$build/tools/ringvane-phone/ringvane-phone" --ios 7.1 --library "$build/library/libringvane.so" \
  --home "$RINGVANE_HOME" --answer yes call "$number" | tee "$work/phone.log"

echo "== result cache (cacheList) after the call"
prefs=$(grep -l "<key>cacheList</key>" "$RINGVANE_HOME"/Library/Preferences/*.plist 2>/dev/null | head -n1 || true)
if [ -n "$prefs" ]; then
  awk '/<key>cacheList<\/key>/{on=1; next} on && /<string>/{gsub(/^[ \t]*<string>|<\/string>$/,""); print "  " $0} on && /<\/array>/{exit}' "$prefs"
fi
echo "== requests the stand-in service saw"
grep -E "^GET " "$work/service.log" | sed 's/^/  /' || true

app=$build/tools/ringvane-app/ringvane-app
if [ ! -x "$app" ]; then
  echo "(the app driver is not built: $app)"
  exit 0
fi
# The app's screen as the driver prints it, then the requests the service
# saw meanwhile. Left out here: the start-up's bookkeeping (bundle, window,
# screens going), the own ad page's blank first load and the table rows.
run_app() {
  local from
  from=$(wc -l < "$work/service.log")
  "$app" --home "$RINGVANE_HOME" --locale "$RINGVANE_LOCALE" --contacts-access granted "$@" 2>>"$work/app.err" |
    grep -vE '^(off-screen )?(rows: |row [0-9]+: )|^(launch: |window shown$|launched$|ended$|screen gone: )|about:blank' |
    sed 's/^/  /' || true
  echo "  -- requests:"
  tail -n +"$((from + 1))" "$work/service.log" | grep -E "^(\(fallback\) )?(GET|POST) " |
    sed -E 's/ HTTP\/1\.[01].*$//; s/^/    /' || true
}

launch=$(sed -n 's/^\[springboard\] open URL: //p' "$work/phone.log" | head -n1)
if [ -n "$launch" ]; then
  echo "== the app, opened by the library's launch URL: the caller offered and saved"
  run_app --launch-url "$launch" until "contact offered: " save until "contact saved: "
fi

echo "== the app: a number searched by hand, the contact offered"
run_app type 0846500400 search until "contact offered: "

echo "== the app: the Settings tab, \"Ask to save callers\" turned off"
run_app tab Settings until "page finished: " link "Ask to save callers: turn off" until "page finished: "
domain="$RINGVANE_HOME/Library/Preferences/com.example.ringvane.plist"
save=$(awk '/<key>SaveContact<\/key>/{getline; gsub(/^[ \t]*<string>|<\/string>[ \t]*$/,""); print; exit}' "$domain" 2>/dev/null || true)
echo "  SaveContact in the app domain: \"${save:-(absent)}\" (the library asks no more after a call)"
echo "(device home and logs: $work)"
