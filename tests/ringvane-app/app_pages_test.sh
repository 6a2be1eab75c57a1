#!/bin/bash
# The app's shell and the service's pages end to end, through the app driver
# against the stand-in service: the tab bar, the Settings tab's filled
# address and what its links write (which the library in the phone host then
# obeys), a host that is not the service, vCard downloads, the source
# submission form's parser test, and the advertising on the clock.
#   app_pages_test.sh RINGVANE-APP LOOKUP-SERVICE RINGVANE-PHONE LIBRARY WORKDIR
source "$(dirname "$0")/app_run.sh" "$@"
start_service
flags="SMS=1&Phone=1&PhoneOut=1&Save=1&UseCache=1&ShowAddress=0&OnlyWifi=0"
settings_page="/settings.aspx?country=sv_SE&DeviceID=$DEVICE_ID&$flags&HideSplash=HIDESPLASH"

section "a cold launch: the tabs, and the Settings tab's filled address"
app tab Settings until "page finished: "
ran_clean "the launch run"
before "screen: RootViewController" "tab bar: Search (tag 1) | Contacts (tag 2) | Settings (tag 0) | More (tag 5)"
has "screen: Profile \"Settings\""
saw "GET $settings_page"
has "page finished: http://$HOST$settings_page"
[[ $(count_requests "/vcard_iphone.aspx") -eq 1 ]] || fail "the first page did not fetch the settings once"
pref_is countrySetting sv_SE
pref_is SaveContact 1
pref_is OnlyWifi 0
pref_is urldate "(absent)"

section "a link to another host: loaded as it is, nothing written"
app tab Settings until "page finished: " link "Settings on localhost" until "page finished: "
ran_clean "the other-host run"
saw "GET /settings.aspx?Save=0&DeviceID=DEVICEID&country=COUNTRY&"
has "page finished: http://localhost:${HOST#*:}/settings.aspx?Save=0&DeviceID=DEVICEID&country=COUNTRY&"
pref_is SaveContact 1
pref_is countrySetting sv_SE

section "a settings link: SaveContact \"0\", obeyed by the library's next lookup"
app tab Settings until "page finished: " link "Ask to save callers: turn off" until "page finished: "
ran_clean "the settings-link run"
saw "GET /settings.aspx?country=sv_SE&DeviceID=$DEVICE_ID&${flags/Save=1/Save=0}&HideSplash=HIDESPLASH"
[[ $(grep -c '^screen: Profile' "$out") -eq 1 ]] || fail "the settings link did not load in place"
pref_is SaveContact 0
phone --ios 7.1 --answer yes call +46846500400
ran_clean "the phone host"
# The name reached a call screen (which process shows it first depends on
# how fast each one runs).
has_part "main line: Linnea Gransjö"
lacks_part "question: \"Ringvane?\""
lacks_part "open URL: "
[[ -n $(cache_list) ]] || fail "the call left no cacheList"

section "ClearCache=1 removes the result cache; a mailto link goes to the system"
app tab Settings until "page finished: " link "Clear the cache" until "page finished: " link "Write to us"
ran_clean "the clear-cache run"
saw_part "GET /settings.aspx?ClearCache=1&"
pref_is cacheList "(absent)"
has "open URL: mailto:support@ringvane.example?subject=Ringvane"

section "vCard downloads become contacts (UTF-8 and ISO Latin-1)"
# The screen pushed for the card goes away again: the Settings tab shows its
# own page when the user comes back.
app --contacts-access granted tab Settings until "page finished: " link "Ringvane support (vCard)" \
  until "contact offered: " save until "contact saved: " \
  tab Settings link "Ringvane kundtjanst (vCard, ISO Latin-1)" until "contact offered: "
ran_clean "the vCard run"
has "page failed: http://$HOST/vcard.aspx?id=1 (error 102)"
before "page failed: http://$HOST/vcard.aspx?id=1 (error 102)" "tab: Search (index 0)"
has "contact saved: Åsa Lindqvist"
has "contact saved phone (main): 08-465 004 10"
has "contact saved organisation: Ringvane support"
has "contact offered: Björn Öberg"
has "contact offered address (home): Street=Storgatan 4 | ZIP=211 34 | City=Malmö | Country=Sverige"

section "a page of its own on a new screen, and back; the source submission form's parser test"
app tab More until "page finished: " link "About Ringvane" until "page finished: " back \
  link "Add a directory" until "page finished: " \
  fill txtWho=0846500400 fill "txtUrl=http://$HOST/dir/solsken?who=[who]&UTF8=1" \
  fill 'txtName=<span class="fn">(.+)</span>' press btnTest until "question: " alert close \
  press btnShow until "question: " alert close \
  fill 'txtName=<b>(.+)</b>' press btnTest until "page finished: http://$HOST/iSubmitSource_addCopy.aspx?"
ran_clean "the parser-test run"
before "screen gone: Profile \"More\"" "page finished: http://$HOST/about.aspx"
before "> back" "screen: Profile \"More\""
has 'question: "Matches" "name: Linnea Gransjö" buttons "close"'
has_part 'question: "Response from Server" "<!DOCTYPE html>'
[[ $(count_requests "GET /dir/solsken?who=0846500400") -eq 3 ]] || fail "the source page not fetched for each test"
saw_part "GET /TryParse2.aspx?Response="
has_part "page started: http://$HOST/iSubmitSource_addCopy.aspx?country=sv_SE&DeviceID=$DEVICE_ID&txtName="

section "another host's page aimed at the service: plain pages, nothing written, no import, no test, no mail, no forged line"
kept=(SaveContact UseCache OnlyWifi ShowAddress changed AutoShowPage countrySetting)
declare -A was
for k in "${kept[@]}"; do was[$k]=$(pref "$k"); done
cached=$(cache_list)
app --contacts-access granted tab Settings until "page finished: " link "A page elsewhere" \
  until "page finished: http://localhost:${HOST##*:}/elsewhere.aspx" press btnTest \
  until "page finished: http://$HOST/iSubmitSource_addCopy.aspx"
ran_clean "the elsewhere run"
for k in "${kept[@]}"; do pref_is "$k" "${was[$k]}"; done
[[ $(cache_list) == "$cached" ]] || fail "the cached callers changed"
saw "GET /news.aspx?Save=0&ClearCache=1&setting=1&UseCache=0&AutoShowPage=1&"
saw "GET /news.aspx?OnlyWifi=1&ShowAddress=1&"
saw "GET /vcard.aspx?id=1"
saw "POST /iSubmitSource_addCopy.aspx"
saw_none "/dir/solsken"
saw_none "TryParse2"
lacks_part "contact offered: "
lacks_part "open URL: mailto:"
lacks_part 'question: "Matches"'
system_log=$HOME_DIR/log/system.log
# The form's body is logged as it came ("+" for its spaces), its line break escaped.
! grep -q '^2026-01-01.00:00:00.000.ringvane-app\[1\].Wrong.hash:.FORGEDLINE' "$system_log" || fail "a page forged a log line"
grep -qF 'indata : txtWho=0846500400\x0d\x0a2026-01-01+00:00:00.000+ringvane-app[1]+Wrong+hash:+FORGEDLINE' "$system_log" ||
  fail "the form's text is not in the log, escaped"

section "the own ad page for 20 s, then the banner; a tapped link goes out by its scheme"
seed_prefs urlstring2 "<string>http://$HOST/reklam.aspx</string>" searchvalue "<true/>"
app wait 5 link "Get Ringvane Plus" link "Call us" wait 20
ran_clean "the ad run"
before "ad page shown: (0 502; 320 48)" "ad page finished: http://$HOST/reklam.aspx"
has "open URL: http://www.ringvane.example/plus"
lacks_part "open URL: tel:"
before "ad page removed" "banner shown: (0 468; 320 50)"
lacks_part "banner moved"

section "a banner that gets no ad: the failure page for 10 s"
seed_prefs searchvalue "<true/>"
RINGVANE_AD_OUTCOME=failed app wait 15
ran_clean "the failed-ad run"
before "banner shown: (0 472; 320 50)" "ad page finished: http://$HOST/reklam.aspx?failed=true"
before "ad page finished: http://$HOST/reklam.aspx?failed=true" "ad page removed"

finish
