#include "platform/foundation/Dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

// Noon UTC of the day, in reference-date seconds.
constexpr double k2014_01_05 = 410616000.0;
constexpr double k2014_02_05 = 413294400.0;
constexpr double k2014_10_15 = 435067200.0;
constexpr double k2014_12_31 = 441720000.0;

class Dates : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(setCurrentTimeZone("Europe/Stockholm")); }
    void TearDown() override {
        setCurrentTimeZone(Text());
        setCurrentLocaleIdentifier(Text());
    }
};

TEST_F(Dates, DateStampUsesWeekYearAndDayOfYear) {
    struct Case { double t; const char* locale; const char* stamp; } cases[] = {
        {k2014_02_05, "sv_SE", "20140236"},
        {k2014_10_15, "sv_SE", "201410288"},
        {k2014_12_31, "sv_SE", "201512365"},   // the week of 29 Dec belongs to 2015
        {k2014_12_31, "en_US", "201512365"},
        {k2014_01_05, "sv_SE", "20140105"},    // ISO weeks: 5 Jan is still in week 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDatePattern(c.t, "YYYYMMDD", c.locale), Text(c.stamp)) << c.stamp;
    EXPECT_TRUE(formatDatePattern(k2014_02_05, Text(), "sv_SE").isAbsent());
}

TEST_F(Dates, TimeZoneDecidesTheDay) {
    const double lateEvening = k2014_02_05 + 11.5 * 3600;   // 23:30 UTC
    EXPECT_EQ(formatDatePattern(lateEvening, "yyyy-MM-dd HH:mm", "sv_SE"), Text("2014-02-06 00:30"));
    ASSERT_TRUE(setCurrentTimeZone("UTC"));
    EXPECT_EQ(formatDatePattern(lateEvening, "yyyy-MM-dd HH:mm", "sv_SE"), Text("2014-02-05 23:30"));
    EXPECT_FALSE(setCurrentTimeZone("Nowhere/Atlantis"));
    EXPECT_EQ(formatDatePattern(lateEvening, "HH:mm", "sv_SE"), Text("23:30"));   // unchanged
}

// A pattern of the date alone is answered for the rest of the day from the
// text formatted last: in any order of times, across midnights, a midnight
// skipped by summer time (Santiago, 7 Sep 2014) and a whole day skipped
// (Apia, 30 Dec 2011), it gives what the same date formatted with the time
// of day gives.
TEST_F(Dates, DateOnlyPatternsStayRightAcrossMidnights) {
    struct Zone { const char* id; double from; } zones[] = {
        {"Europe/Stockholm", k2014_10_15 - 86400},
        {"America/Santiago", 431697600.0},   // 2014-09-06 12:00 UTC
        {"Pacific/Apia", 346766400.0},       // 2011-12-28 12:00 UTC
    };
    std::mt19937 rng(1218);
    for (const Zone& z : zones) {
        ASSERT_TRUE(setCurrentTimeZone(z.id)) << z.id;
        std::vector<double> times;
        for (double t = z.from; t < z.from + 3 * 86400; t += 1200) times.push_back(t);
        times.push_back(z.from + 86400 - 0.001);
        std::shuffle(times.begin(), times.end(), rng);
        for (double t : times) {
            const Text withTime = formatDatePattern(t, "yyyyMMdd HH:mm:ss.SSS", "sv_SE");
            ASSERT_EQ(formatDatePattern(t, "yyyyMMdd", "sv_SE"), withTime.substrTo(8)) << z.id << " " << withTime.utf8();
        }
    }
}

TEST_F(Dates, ShortDateTimeFollowsTheLocale) {
    EXPECT_EQ(formatShortDateTime(k2014_02_05, "sv_SE"), Text("2014-02-05 13:00"));
    // en_US puts a narrow no-break space before the day period.
    EXPECT_EQ(formatShortDateTime(k2014_02_05, "en_US"), Text("2/5/14, 1:00\u202FPM"));
}

// The formatters are made once and shared: threads formatting at once, in
// turns of patterns and locales, each get their own answers.
TEST_F(Dates, ThreadsFormattingAtOnceGetTheirOwnAnswers) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (formatDatePattern(k2014_10_15, "YYYYMMDD", "sv_SE") != Text("201410288")) ++wrong;
                if (formatShortDateTime(k2014_02_05, "sv_SE") != Text("2014-02-05 13:00")) ++wrong;
                if (formatDatePattern(k2014_02_05, "yyyy-MM-dd HH:mm", "en_US") != Text("2014-02-05 13:00")) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(Dates, CurrentLocaleSetting) {
    const Text initial = currentLocaleIdentifier();
    EXPECT_FALSE(initial.isEmpty());
    setCurrentLocaleIdentifier("nb_NO");
    EXPECT_EQ(currentLocaleIdentifier(), Text("nb_NO"));
    setCurrentLocaleIdentifier(Text(""));
    EXPECT_EQ(currentLocaleIdentifier(), initial);
}

}  // namespace
