#include "Dates.h"

#include <unicode/calendar.h>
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

// The locale and time zone this process chose for its dates.
struct LocaleAndZone {
    std::mutex mu;
    Text locale;           // absent: the default
    Text zone;             // absent: the process default
};

LocaleAndZone& localeAndZone() {
    static LocaleAndZone* s = new LocaleAndZone;   // never destroyed: formatting may run during exit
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
        std::lock_guard<std::mutex> lock(localeAndZone().mu);
        zone = localeAndZone().zone;
    }
    if (zone.isAbsent()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toICU(zone)));
}

Text currentZoneId() {
    std::lock_guard<std::mutex> lock(localeAndZone().mu);
    return localeAndZone().zone;
}

// Making an ICU formatter costs far more than formatting with one, so the
// process keeps the few it used last, for every thread (a thread of its own
// per search would otherwise make them anew). A formatter is not safe on two
// threads at once: the cache's lock is held while one formats. A pattern that
// is absent stands for the short date and time.
struct CachedFormat {
    Text pattern, locale, zone;
    std::unique_ptr<icu::DateFormat> fmt;
    // A pattern of the date alone gives one text all day long: the local day
    // (in ICU's milliseconds) of the text formatted last. Empty: none.
    bool dateOnly = false;
    double dayFrom = 0, dayUntil = 0;
    Text dayText;
};
constexpr std::size_t kCachedFormats = 8;

struct FormatCache {
    std::mutex mu;
    std::vector<CachedFormat> formats;   // the one used last first
};
FormatCache& formatCache() {
    static FormatCache* cache = new FormatCache;   // never destroyed: formatting may run during exit
    return *cache;
}

Text formatWith(icu::DateFormat& fmt, double absoluteTime);

// Whether the pattern's fields are those of the date (era, years, quarters,
// months, weeks, days, week days) and nothing of the time of day.
bool isDateOnly(const Text& pattern) {
    static const std::u16string dateFields = u"GyYuUrQqMLlwWdDFgEec";
    bool quoted = false;
    for (char16_t c : pattern.units()) {
        if (c == u'\'') quoted = !quoted;
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!quoted && letter && dateFields.find(c) == std::u16string::npos) return false;
    }
    return pattern.isPresent();
}

// Formats with a cached formatter; a date-only pattern keeps the day its text
// holds for. The day's bounds are checked by formatting them: a zone whose
// midnight is skipped or repeated keeps nothing beyond what was checked.
Text formatDay(CachedFormat& c, double absoluteTime) {
    const double at = (absoluteTime + kCFAbsoluteTimeIntervalSince1970) * 1000.0;
    if (c.dateOnly && c.dayText.isPresent() && at >= c.dayFrom && at < c.dayUntil) return c.dayText;
    const Text text = formatWith(*c.fmt, absoluteTime);
    if (!c.dateOnly) return text;
    c.dayText = Text();
    std::unique_ptr<icu::Calendar> cal(c.fmt->getCalendar()->clone());
    if (!cal) return text;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(at, status);
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    const UDate from = cal->getTime(status);
    cal->add(UCAL_DATE, 1, status);
    const UDate until = cal->getTime(status);
    auto textAt = [&](UDate ms) { return formatWith(*c.fmt, ms / 1000.0 - kCFAbsoluteTimeIntervalSince1970); };
    if (U_FAILURE(status) || !(from <= at && at < until) || textAt(from) != text || textAt(until - 1) != text)
        return text;
    c.dayFrom = from;
    c.dayUntil = until;
    c.dayText = text;
    return text;
}

// Formats with the cached formatter for the pattern and locale; absent when
// ICU refuses the pattern.
Text formatCached(const Text& pattern, const Text& localeId, double absoluteTime) {
    const Text zone = currentZoneId();
    FormatCache& cache = formatCache();
    std::lock_guard<std::mutex> lock(cache.mu);
    std::vector<CachedFormat>& formats = cache.formats;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        CachedFormat& c = formats[i];
        if (c.pattern != pattern || c.locale != localeId) continue;
        if (c.zone != zone) {
            c.fmt->adoptTimeZone(currentZone().release());
            c.zone = zone;
            c.dayText = Text();
        }
        std::rotate(formats.begin(), formats.begin() + static_cast<long>(i), formats.begin() + static_cast<long>(i) + 1);
        return formatDay(formats.front(), absoluteTime);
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
    if (!fmt) return Text();
    fmt->adoptTimeZone(currentZone().release());
    if (formats.size() == kCachedFormats) formats.pop_back();
    formats.insert(formats.begin(), CachedFormat{pattern, localeId, zone, std::move(fmt), isDateOnly(pattern), 0, 0, Text()});
    return formatDay(formats.front(), absoluteTime);
}

Text formatWith(icu::DateFormat& fmt, double absoluteTime) {
    icu::UnicodeString out;
    fmt.format((absoluteTime + kCFAbsoluteTimeIntervalSince1970) * 1000.0, out);
    return fromICU(out);
}

}  // namespace

Text currentLocaleIdentifier() {
    std::lock_guard<std::mutex> lock(localeAndZone().mu);
    return localeAndZone().locale.isAbsent() ? defaultLocaleIdentifier() : localeAndZone().locale;
}

void setCurrentLocaleIdentifier(const Text& localeId) {
    std::lock_guard<std::mutex> lock(localeAndZone().mu);
    localeAndZone().locale = localeId.isEmpty() ? Text() : localeId;
}

bool setCurrentTimeZone(const Text& zoneId) {
    if (!zoneId.isEmpty()) {
        std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(toICU(zoneId)));
        if (*tz == icu::TimeZone::getUnknown()) return false;
    }
    std::lock_guard<std::mutex> lock(localeAndZone().mu);
    localeAndZone().zone = zoneId.isEmpty() ? Text() : zoneId;
    return true;
}

Text formatDatePattern(double absoluteTime, const Text& pattern, const Text& localeId) {
    if (pattern.isAbsent()) return Text();
    return formatCached(pattern, localeId, absoluteTime);
}

Text formatShortDateTime(double absoluteTime, const Text& localeId) {
    return formatCached(Text(), localeId, absoluteTime);
}
