#!/bin/bash
# The app driver: what it prints of the app's start-up, the app's URL entry
# in each of its forms, a step that finds nothing, and usage errors.
#   ringvane_app_test.sh RINGVANE-APP LOOKUP-SERVICE RINGVANE-PHONE LIBRARY WORKDIR
source "$(dirname "$0")/app_run.sh" "$@"
start_service
tabs="tab bar: Search (tag 1) | Contacts (tag 2) | Settings (tag 0) | More (tag 5)"

section "start-up: the home screen, then the tab bar over it"
app wait 1
ran_clean "the start-up run"
before "launch: $(sed -n 's/^launch: //p' "$out" | head -1)" "window shown"
grep -q "^launch: .*RingvaneApp.app$" "$out" || fail "no bundle in the launch line"
before "window shown" "screen: RootViewController"
before "screen: RootViewController" "$tabs"
before "$tabs" "screen: Hello_SOAPViewController \"Ringvane\""
before "launched" "ended"

section "started by \"rvn://\" alone: no tab bar, the spinner hidden"
forget_prefs   # no urldate: the launch shows its spinner
app --launch-url rvn:// wait 2 url rvn://
ran_clean "the empty-URL run"
before "off-screen spinner on" "spinner off"
before "launched" "spinner off"
has "URL to app: rvn:// -> YES"
lacks_part "tab bar: "

section "RINGVANE_BUNDLE_ID names the domain of the app's user defaults, else the settings' appDomain"
forget_prefs
RINGVANE_BUNDLE_ID=com.example.other app wait 1
ran_clean "the other-bundle run"
other=$HOME_DIR/Library/Preferences/com.example.other.plist
grep -q "<key>urldate</key>" "$other" 2>/dev/null || fail "the user defaults are not in com.example.other"
[[ $(pref urldate) == "(absent)" ]] || fail "the app domain got the other bundle's user defaults"
forget_prefs
app wait 1
ran_clean "the default-bundle run"
[[ $(pref urldate) != "(absent)" ]] || fail "the user defaults are not in the settings' appDomain"

section "the number forms: escaped spaces, the prefix in upper and in mixed case"
app --launch-url "rvn://08%20465%20004%2000" wait 2 url RVN://0701234567 wait 2 url Rvn://0701234568 wait 2
ran_clean "the number run"
before "URL to app: rvn://08%20465%20004%2000 -> YES" "$tabs"
before "$tabs" "search bar: 0846500400"
# The contact of the first number is on screen by now.
has "off-screen search bar: 0701234567"
has "off-screen search bar: Rvn://0701234568"

section "a contact record: its number and details reach the search screen"
app --launch-url "rvn://123456.sv_SE.8.Ann%7C%7CLee.Main/Street/1.Springfield.." until "contact offered: "
ran_clean "the contact-record run"
has "search bar: (8)123456"
has "contact offered: Ann Lee"
has_part "contact offered address (home): Street=Main Street 1 | City=Springfield"

section "the service-page form: fetched from the service only"
app url "rvn://SOURCE/index_user.aspx?country=sv_SE&DeviceID=DEVICEID" until "question: " alert close \
  url "rvn://SOURCE?UTF8=1@localhost:${HOST#*:}/index_user.aspx?DeviceID=DEVICEID" wait 2
ran_clean "the service-page run"
saw_part "GET /index_user.aspx?country=sv_SE&DeviceID=$DEVICE_ID"
has_part 'question: "Ringvane" "<!DOCTYPE html>'
has_part 'buttons "close"'
[[ $(count_requests "/index_user.aspx") -eq 1 ]] || fail "the second service-page URL was fetched"
# ... and taken as a number, from the link text before any replacement.
has "search bar: SOURCE?UTF8=1@localhost:${HOST#*:}/index_user"

section "other schemes do not reach the app"
app url http://example.com/
ran_clean "the other-scheme run"
has "URL to app: http://example.com/ -> NO"

section "a step that finds nothing fails the run"
app tab Music
[[ $status -eq 1 ]] || fail "a failed step exited $status"
has "step failed: tab: tab bar: no tab Music"
has "ended after a failed step"

section "usage errors stop before the app starts"
for args in "--pause never" "jump" "fill novalue" "access maybe" "--contacts-access sometimes"; do
  # shellcheck disable=SC2086
  "$APP" $args >/dev/null 2>&1
  [[ $? -eq 2 ]] || fail "\"$args\" does not exit 2"
done

finish
