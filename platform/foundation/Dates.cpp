#include "Dates.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

Text currentZoneId() {
    std::lock_guard<std::mutex> lock(settings().mu);
    return settings().zone;
}

// Making an ICU formatter costs far more than formatting with one, so each
// thread keeps the few it used last (a formatter is not shared between
// threads). A pattern that is absent stands for the short date and time.
struct CachedFormat {
    Text pattern, locale, zone;
    std::unique_ptr<icu::DateFormat> fmt;
};
constexpr std::size_t kCachedFormats = 8;

icu::DateFormat* cachedFormat(const Text& pattern, const Text& localeId) {
    thread_local std::vector<CachedFormat> cache;
    const Text zone = currentZoneId();
    for (std::size_t i = 0; i < cache.size(); ++i) {
        CachedFormat& c = cache[i];
        if (c.pattern.isAbsent() != pattern.isAbsent() || c.pattern != pattern || c.locale != localeId) continue;
        if (c.zone.isAbsent() != zone.isAbsent() || c.zone != zone) {
            c.fmt->adoptTimeZone(currentZone().release());
            c.zone = zone;
        }
        if (i != 0) std::rotate(cache.begin(), cache.begin() + static_cast<long>(i), cache.begin() + static_cast<long>(i) + 1);
        return cache.front().fmt.get();
    }
    std::unique_ptr<icu::DateFormat> fmt;
    if (pattern.isAbsent()) {
        fmt.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort,
                                                          toLocale(localeId)));
    } else {
        UErrorCode status = U_ZERO_ERROR;
        fmt = std::make_unique<icu::SimpleDateFormat>(toICU(pattern), toLocale(localeId), status);
        if (U_FAILURE(status)) fmt.reset();
    }
    if (!fmt) return nullptr;
    fmt->adoptTimeZone(currentZone().release());
    if (cache.size() == kCachedFormats) cache.pop_back();
    cache.insert(cache.begin(), CachedFormat{pattern, localeId, zone, std::move(fmt)});
    return cache.front().fmt.get();
}

Text formatWith(icu::DateFormat& fmt, double absoluteTime) {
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
    icu::DateFormat* fmt = cachedFormat(pattern, localeId);
    return fmt ? formatWith(*fmt, absoluteTime) : Text();
}

Text formatShortDateTime(double absoluteTime, const Text& localeId) {
    icu::DateFormat* fmt = cachedFormat(Text(), localeId);
    return fmt ? formatWith(*fmt, absoluteTime) : Text();
}
