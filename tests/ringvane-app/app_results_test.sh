#!/bin/bash
# What a user meets around a search's result, end to end through the app
# driver (and the phone host where the library meets it too): a directory's
# error page, the result list when nothing in the cache can be shown, the
# contact saved from a card, and a "Don't allow" to the address book.
#   app_results_test.sh RINGVANE-APP LOOKUP-SERVICE RINGVANE-PHONE LIBRARY WORKDIR
source "$(dirname "$0")/app_run.sh" "$@"
start_service

# The Irish sources begin with a directory that answers every page with
# "503 Service Unavailable" and cuts its names out of "<h1>".
section "a directory's error page names nobody: the search goes on to the next directory"
LOCALE=en_IE app --contacts-access granted type 02079460123 search until "contact offered: "
ran_clean "the search run"
[[ $(count_requests "GET /dir/driftstopp?who=02079460123") -eq 3 ]] ||
  fail "the error page was not fetched three times, as an empty page is: $(requests | tr '\n' ' ')"
saw "GET /dir/marchbank?who=02079460123"
has "contact offered: Eleanor Whitcombe"
lacks_part "Service Unavailable"

section "the same in a phone call: not on the call screen, not in the cache"
LOCALE=en_IE phone --ios 7.1 --only mobilephone call 02079460123
ran_clean "the call"
[[ $(count_requests "GET /dir/driftstopp?who=02079460123") -eq 3 ]] ||
  fail "the call fetched the error page not three times: $(requests | tr '\n' ' ')"
has "[mobilephone] main line: Eleanor Whitcombe"
lacks_part "Service Unavailable"
cache_list | grep -q "^Eleanor Whitcombe;!02079460123;!" || fail "the call's result is not cached: $(cache_list)"
! cache_list | grep -qF "Service Unavailable" || fail "the error page is cached: $(cache_list)"

section "a card with a work address only: no home address of the country alone, three numbers"
# The card's home phone begins with an empty part; the search fills in the
# country at home and at work.
app --contacts-access granted url "rvn://0186123400.nb_NO." until "contact offered: " save until "contact saved: "
ran_clean "the card run"
saw "GET /dir/ringkort?who=0186123400"
has "contact saved: Tove Lindgren"
for n in 1 2 3; do has "contact saved phone (main): 08-$n"; done
lacks_part "contact saved address (home)"
has_part "contact saved address (work): Street=Kungsgatan 1 | ZIP=753 20 | City=Uppsala | Country="

section "\"Don't allow\": the bubble says so and the contact screen goes"
app --contacts-access ask type 02079460123 search until "contact offered: " access no until "bubble: No access"
ran_clean "the refused run"
has "bubble: No access to addressbook"
before "> access no" "screen gone: ABUnknownPersonViewController \"Contact info\""
before "> access no" "screen: Hello_SOAPViewController \"Ringvane\""

section "a list without a result says it is ready, and that row is never deleted"
NAMED="Anna||Berg;!0812345;!2014-02-05 14:30;!Gatan 1;!Ekby;!(null);!11122;!(null)"
seed_prefs cacheList "<array><string>$NAMED</string><string>short;!2</string></array>"
app type 0700 list delete 0 tab Contacts tab Search delete 0
[[ $status -ne 0 ]] || fail "the Ready row was deleted"
has_part "delete: row 0 offers no deletion"
has "row 0: Ready for searching.."
has "off-screen row 0: Ready for searching.."
[[ $(cache_list) == "short;!2" ]] || fail "cacheList is not the short entry alone: $(cache_list)"

finish
