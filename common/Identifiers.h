// The identifiers and the date stamp that the service requests of both
// deliverables carry.
#pragma once

#include "platform/foundation/Text.h"

// The last 20 characters of the UDID, "91", its first 4. A UDID under 20
// characters has no such form and raises (NSRangeException).
Text deviceId(const Text& udid);

// The persistent identifier of the app's domain under the store's key (both
// from the settings file).
Text getSecureUdid();

// "YYYYMMDD" in the current locale: week-based year, month, day of the year.
Text dateStamp(double absoluteTime);
Text dateStamp();
