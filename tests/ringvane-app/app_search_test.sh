#!/bin/bash
# The app's manual search end to end, through the app driver against the
# stand-in service: the signed settings request, the directory requests of
# both stages, the contact offered and saved, and the ways a search ends
# without one.
#   app_search_test.sh RINGVANE-APP LOOKUP-SERVICE RINGVANE-PHONE LIBRARY WORKDIR
source "$(dirname "$0")/app_run.sh" "$@"
start_service

section "a search: settings request, both stages, the contact saved"
app --contacts-access granted type 0846500400 search until "contact offered: " save until "contact saved: " \
  type 0846500400 search until "contact offered: "
ran_clean "the search run"
id=$(persistent_id)
[[ $id =~ ^[0-9a-f]{40}$ ]] || fail "no persistent identifier in the device home: \"$id\""
settings_text="/vcard_iphone.aspx?country=sv_SE&device=$DEVICE_ID&oldDeviceId=$DEVICE_ID&identifier=$id&version=1.88"
mapfile -t asked < <(requests | grep -F "/vcard_iphone.aspx")
# The same search again the same day sends no second request.
[[ ${#asked[@]} -eq 1 ]] || fail "settings requests: ${#asked[@]}, not 1"
hkey=${asked[0]#"GET $settings_text&HKey="}
[[ $hkey =~ ^[0-9A-F]{64}$ ]] || fail "settings request not as signed: ${asked[0]}"
if command -v openssl >/dev/null; then
  # The signature covers the address from "http://" up to the version.
  key=$(awk '/<key>signingKey(Format|Infix|Part)<\/key>/ { k = $0; getline; gsub(/^[ \t]*<string>|<\/string>[ \t]*$/, ""); v[k] = $0 }
             END { for (k in v) { if (k ~ /Format/) f = v[k]; else if (k ~ /Infix/) i = v[k]; else p = v[k] }
                   sub(/%@/, i, f); sub(/%@/, p, f); print f }' "$RINGVANE_SETTINGS")
  want=$(printf '%s' "http://$HOST$settings_text" | openssl dgst -sha256 -hmac "$key" | sed 's/.*= //' | tr a-f A-F)
  [[ $hkey == "$want" ]] || fail "HKey is not the signature of the request"
fi
# First stage: the list page, the post it links, then the card it names
# (the second stage reads it as a vCard). Twice: the search ran twice.
for page in "/dir/ringlista?who=0846500400" "/dir/ringpost?who=4711" "/dir/ringkort?who=4712"; do
  [[ $(count_requests "GET $page") -eq 2 ]] || fail "not twice: GET $page ($(requests | tr '\n' ' '))"
done
before "search bar: 0846500400" "contact offered: Linnea Gransjo"
has "contact offered phone (main): 08-465 004 00"
has "contact offered address (home): Street=Hornsgatan 12 | ZIP=118 20 | City=Stockholm | Country=Sverige"
before "> save" "contact saved: Linnea Gransjo"
has "contact saved phone (main): 08-465 004 00"
has "contact saved address (home): Street=Hornsgatan 12 | ZIP=118 20 | City=Stockholm | Country=Sverige"
pref_is countrySetting sv_SE
# The stamp's pattern "YYYYMMDD" is week-year, month, day of the year.
[[ $(pref urldate) =~ ^[0-9]{7,9}$ ]] || fail "urldate is \"$(pref urldate)\", not a date stamp"
pref_is searchvalue true
pref_is urlstring2 "http://$HOST/reklam.aspx?country=sv_SE"

section "a number chosen in the Contacts tab is searched on the Search tab"
app tab Contacts person "Linnea Gransjo" value "08-465 004 00" until "contact offered: "
ran_clean "the Contacts-tab run"
before "> value 08-465 004 00" "tab: Search (index 0)"
has_part "search bar: 08-465 004 00"
has "contact offered: Linnea Gransjo"

section "a contact record handed in by URL: its one-off country, once"
app url "rvn://0846500400.nb_NO." until "contact offered: "
ran_clean "the hand-over run"
saw "GET /dir/solsken?who=0846500400"
[[ $(requests | grep -cF "/vcard_iphone.aspx?country=nb_NO&") -eq 1 ]] || fail "no settings request for nb_NO"
has "contact offered: Linnea Gransjö"
pref_is countrySetting sv_SE
pref_is urldate ""

section "the cached results: a failure pruned, a row searched again, a row deleted"
good="Ann||Lee;!0701234567;!2014-02-05 14:30;!Main Street 1;!Springfield;!;!12345;!Lee &amp; Co"
seed_prefs cacheList "<array><string>$good</string><string>Failure;!070;!2014-02-05 14:31</string><string>two;!fields</string></array>"
app --contacts-access granted accessory 0 until "contact offered: " save until "contact saved: " delete 0
ran_clean "the cache run"
has "row 0: Ann Lee | 0701234567 | 2014-02-05 14:30"
lacks_part "row 1: "
has "contact offered: Ann Lee"
has "contact saved address (home): Street=Main Street 1 | ZIP=12345 | City=Springfield | Country=Sweden"
has "contact saved organisation: Lee & Co"
saw_none "/dir/"
# The failure and the deleted row are gone; the entry no row could show stays.
[[ $(cache_list) == "two;!fields" ]] || fail "cacheList after deleting the row: $(cache_list | tr '\n' ' ')"

section "a country without a source: its message, and the settings asked for again"
forget_prefs   # the user's country is the locale's
LOCALE=fi_FI app type 091234567 search until "bubble: " search until "bubble: "
ran_clean "the fi_FI run"
saw_none "/dir/"
has "bubble: Ringvane has no directory for Finland yet"
[[ $(count_requests "/vcard_iphone.aspx?country=fi_FI&") -eq 2 ]] || fail "the second search did not ask again"

section "a settings reply with a wrong signature"
start_service --bad-settings wrong-signature
forget_prefs
app type 0846500400 search until "bubble: "
ran_clean "the wrong-signature run"
[[ $(count_requests "/vcard_iphone.aspx") -eq 1 ]] || fail "not one settings request"
saw_none "/dir/"
lacks_part "contact offered"
pref_is urlstring "(absent)"

section "only the fallback host answers"
start_service --fallback-port 0 --bad-settings fallback-only
app type 0846500400 search until "contact offered: "
ran_clean "the fallback run"
mapfile -t asked < <(requests | grep -F "/vcard_iphone.aspx")
[[ ${#asked[@]} -eq 2 && ${asked[1]} == "(fallback) ${asked[0]}" ]] ||
  fail "not one request to each host, signed alike: ${asked[*]}"
has "contact offered: Linnea Gransjo"

section "a directory page that stalls"
start_service --bad-pages stalled --stall-seconds 30
app type 0846500400 search until "bubble: "
ran_clean "the stalled run"
saw "GET /dir/ringlista?who=0846500400"
has "bubble: No match for 0846500400"
lacks_part "contact offered"

finish
