/*
 * Builds request identifiers and date stamps, reading the settings and the locale on each call.
 */
#include "common/Identifiers.h"

#include "common/Settings.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"

Text deviceId(const Text& udid) {
    // Must precede the cuts, since length() - 20 is a start position: 40 characters give 20 + 2 +
    // 4 = 26.
    if (udid.length() < 20) raiseRange("deviceId: device identifier shorter than 20 characters");
    return format("%@91%@", udid.substrFrom(udid.length() - 20), udid.substrTo(4));
}

Text getSecureUdid() {
    const Settings& s = settings();
    return UDIDForDomainUsingKey(s.appDomain(), s.deviceIdentifierKey());
}

Text dateStamp(double absoluteTime) {
    return formatDatePattern(absoluteTime, "YYYYMMDD", currentLocaleIdentifier());
}

Text dateStamp() { return dateStamp(CFAbsoluteTimeGetCurrent()); }
