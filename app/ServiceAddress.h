// Whether an address is the lookup service's own: only the service's pages
// may receive the device identifier and the flags, write the settings back,
// or be asked to test a parser.
//
// The rule: an address is judged as it is finally sent — after escaping and
// after the page fetcher removes its flags — by its exact host and port
// (serviceHost or fallbackHost), over http or https, with no user part; so
// "SOURCE?UTF8=1@evil.example/" cannot pass as the service once "?UTF8=1"
// is gone.
#pragma once

#include "platform/foundation/Text.h"

// For an address a web view sends as it stands.
bool isServiceAddress(const Text& sentUrl);
// For an address handed to the app's page fetcher (htmlclass), which escapes
// it and removes its flags before sending.
bool isServiceAddressForFetcher(const Text& url);
