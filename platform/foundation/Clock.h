// The clock and sleeps, both scaled by RINGVANE_TIME_SCALE.
//
// The scale (default 1, read once) stretches real time: sleepFor(s) sleeps
// s * scale real seconds, and the clock runs 1/scale times as fast as real
// time from process start, so pauses, timers and time comparisons keep their
// proportions. Scale 0: sleeps return at once and the clock runs at real speed.
#pragma once

#include <mutex>
#include <vector>

// Seconds between 1970-01-01 and the reference date 2001-01-01 00:00:00 UTC.
inline constexpr double kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

// Seconds since the reference date, on the scaled clock.
double CFAbsoluteTimeGetCurrent();

// Sleeps the calling thread for the given seconds of clock time.
void sleepFor(double seconds);

// The scale in effect.
double timeScale();

// Real seconds that pass while the clock advances by the given seconds.
double realSecondsFor(double clockSeconds);

// Tests: moves the clock forward without sleeping.
void advanceClock(double seconds);

// Tests: while alive, the clock stands still: only advanceClock and recorded
// sleeps move it, so a deadline on the clock comes however slow the machine
// is. Afterwards it goes on from where it stood. Holds nest.
class ClockHold {
public:
    ClockHold();
    ~ClockHold();
    ClockHold(const ClockHold&) = delete;
    ClockHold& operator=(const ClockHold&) = delete;
};

// Tests: while alive, every sleepFor (on any thread) records the requested
// seconds, advances the clock by them and returns at once. Recorders nest:
// the newest one alive records.
class SleepRecorder {
public:
    SleepRecorder();
    ~SleepRecorder();
    SleepRecorder(const SleepRecorder&) = delete;
    SleepRecorder& operator=(const SleepRecorder&) = delete;

    std::vector<double> sleeps() const;
    double total() const;

private:
    friend void sleepFor(double seconds);
    mutable std::mutex mu_;
    std::vector<double> sleeps_;
    SleepRecorder* previous_ = nullptr;
};
