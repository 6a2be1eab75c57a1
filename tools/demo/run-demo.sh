#!/usr/bin/env bash
# The main job: the stand-in lookup service with its sample directories on
# 127.0.0.1, a settings file pointing at it, and one incoming call on iOS 7
# through the three simulated phone processes with the real libringvane.so.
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
  --home "$RINGVANE_HOME" --answer yes call "$number"

echo "== result cache (cacheList) after the call"
prefs=$(grep -l "<key>cacheList</key>" "$RINGVANE_HOME"/Library/Preferences/*.plist 2>/dev/null | head -n1 || true)
if [ -n "$prefs" ]; then
  awk '/<key>cacheList<\/key>/{on=1; next} on && /<string>/{gsub(/^[ \t]*<string>|<\/string>$/,""); print "  " $0} on && /<\/array>/{exit}' "$prefs"
fi
echo "== requests the stand-in service saw"
grep -E "^GET " "$work/service.log" | sed 's/^/  /' || true
echo "(device home and logs: $work)"
