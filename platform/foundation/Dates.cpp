#include "Dates.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Settings {
    std::mutex mu;
    Text locale;           // absent: the default
    Text zone;             // absent: the process default
};

Settings& settings() {
    static Settings* s = new Settings;   // never destroyed: formatting may run during exit
    return *s;
}

Text defaultLocaleIdentifier() {
    static const Text id = [] {
        const char* e = std::getenv("RINGVANE_LOCALE");
        return Text(e && *e ? e : "en_US");
    }();
    return id;
}

icu::UnicodeString toICU(const Text& t) {
    const std::u16string& u = t.units();
    return icu::UnicodeString(u.data(), static_cast<int32_t>(u.size()));
}

Text fromICU(const icu::UnicodeString& s) {
    return Text(std::u16string(s.getBuffer(), s.getBuffer() + s.length()));
}

icu::Locale toLocale(const Text& localeId) {
    return icu::Locale::createFromName(localeId.isEmpty() ? "en_US" : localeId.utf8().c_str());
}

std::unique_ptr<icu::TimeZone> currentZone() {
    Text zone;
    {
        std::lock_guard<std::mutex> lock(settings().mu);
        zone = settings().zone;
    }
    if (zone.isAbsent()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toICU(zone)));
}

Text formatWith(icu::DateFormat& fmt, double absoluteTime) {
    fmt.adoptTimeZone(currentZone().release());
    icu::UnicodeString out;
    fmt.format((absoluteTime + kCFAbsoluteTimeIntervalSince1970) * 1000.0, out);
    return fromICU(out);
}

}  // namespace

Text currentLocaleIdentifier() {
    std::lock_guard<std::mutex> lock(settings().mu);
    return settings().locale.isAbsent() ? defaultLocaleIdentifier() : settings().locale;
}

void setCurrentLocaleIdentifier(const Text& localeId) {
    std::lock_guard<std::mutex> lock(settings().mu);
    settings().locale = localeId.isEmpty() ? Text() : localeId;
}

bool setCurrentTimeZone(const Text& zoneId) {
    if (!zoneId.isEmpty()) {
        std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(toICU(zoneId)));
        if (*tz == icu::TimeZone::getUnknown()) return false;
    }
    std::lock_guard<std::mutex> lock(settings().mu);
    settings().zone = zoneId.isEmpty() ? Text() : zoneId;
    return true;
}

Text formatDatePattern(double absoluteTime, const Text& pattern, const Text& localeId) {
    if (pattern.isAbsent()) return Text();
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat fmt(toICU(pattern), toLocale(localeId), status);
    if (U_FAILURE(status)) return Text();
    return formatWith(fmt, absoluteTime);
}

Text formatShortDateTime(double absoluteTime, const Text& localeId) {
    std::unique_ptr<icu::DateFormat> fmt(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, toLocale(localeId)));
    if (!fmt) return Text();
    return formatWith(*fmt, absoluteTime);
}
