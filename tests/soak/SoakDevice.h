// The device the soak's engines believe they run on: a Swedish locale and a
// fast clock, set before anything reads them.
#pragma once

#include <cstdlib>

[[maybe_unused]] inline const bool kSoakDeviceSet = [] {
    setenv("RINGVANE_LOCALE", "sv_SE", 1);
    setenv("RINGVANE_TIME_SCALE", "0.01", 0);
    return true;
}();
