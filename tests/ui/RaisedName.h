// The name of the platform exception a step raises, or "" when it raises none.
#pragma once

#include "platform/foundation/Text.h"

#include <functional>
#include <string>

inline std::string raisedName(const std::function<void()>& step) {
    try {
        step();
    } catch (const Exception& e) {
        return e.name();
    }
    return "";
}
