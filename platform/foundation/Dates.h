// Locale and date formatting (ICU).
//
// Absolute times are seconds since the platform's reference date,
// 2001-01-01 00:00:00 UTC.
#pragma once

#include "Clock.h"
#include "Text.h"

// The current locale in POSIX form ("sv_SE"). Process-wide; the default comes
// from RINGVANE_LOCALE, else "en_US". An absent or empty identifier brings the
// default back.
Text currentLocaleIdentifier();
void setCurrentLocaleIdentifier(const Text& localeId);

// The time zone dates are shown in: the process default (TZ) unless set here.
// An absent or empty id brings the default back; an id the zone database does
// not know is refused (false) and the setting stays.
bool setCurrentTimeZone(const Text& zoneId);

// Formats with an ICU date pattern in the given locale (and the calendar it
// names) and the current time zone. Absent when the pattern is absent or ICU
// refuses it.
Text formatDatePattern(double absoluteTime, const Text& pattern, const Text& localeId);

// The locale's short date style and short time style, joined as the locale
// joins them ("2014-02-05 14:30" in sv_SE).
Text formatShortDateTime(double absoluteTime, const Text& localeId);
