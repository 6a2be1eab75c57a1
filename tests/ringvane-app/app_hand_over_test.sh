#!/bin/bash
# The whole hand-over end to end: a call in the phone host with the library,
# "yes" to its add-to-contacts question, the app started by the launch URL
# the library opened, and the caller shown for saving and saved, on one
# device home and against one stand-in service.
#   app_hand_over_test.sh RINGVANE-APP LOOKUP-SERVICE RINGVANE-PHONE LIBRARY WORKDIR
source "$(dirname "$0")/app_run.sh" "$@"
start_service

section "the call, and yes to the question"
phone --ios 7.1 --answer yes call +46846500400
ran_clean "the phone host"
has '[springboard] question: "Ringvane?" "Vill du lägga till Linnea Gransjö i dina kontakter?" buttons "Yes" "No"'
launch=$(sed -n 's/^\[springboard\] open URL: //p' "$out" | head -1)
[[ $launch == "rvn://0846500400.sv_SE..Linnea/Gransj%C3%B6.Hornsgatan/12.Stockholm.118/20." ]] ||
  fail "launch URL: \"$launch\""

section "the app started by that URL: the caller offered, access given, and saved"
app --contacts-access ask --launch-url "$launch" until "contact offered: " access yes save until "contact saved: "
ran_clean "the app"
before "launched" "URL to app: $launch -> YES"
has "tab bar: Search (tag 1) | Contacts (tag 2) | Settings (tag 0) | More (tag 5)"
has "search bar: 0846500400"
has "contact offered: Linnea Gransjö"
has "contact offered phone (main): 0846500400"
has_part "contact offered address (home): Street=Hornsgatan 12 | ZIP=118 20 | City=Stockholm"
before "> save" "contact saved: Linnea Gransjö"
has_part "contact saved address (home): Street=Hornsgatan 12 | ZIP=118 20 | City=Stockholm"
# The record carries the details: no directory page is fetched.
saw_none "/dir/"

finish
