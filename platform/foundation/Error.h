// The platform's error object: a domain, a code and user information.
#pragma once

#include "Text.h"

#include <map>
#include <string>

// User-information key of the human-readable message.
extern const char* const NSLocalizedDescriptionKey;

struct NSError {
    Text domain;
    long long code = 0;
    std::map<std::string, Text> userInfo;
};
