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

finish
