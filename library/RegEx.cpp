// The library's build of the matcher: texts are ISO Latin-1 bytes.
#include "common/RegExp.h"

std::unique_ptr<RegExp> RegExp::RegExpWithString(const Text& pattern, std::optional<NSError>* error) {
    return RegExpWithString(pattern, error, RegExpBytes::Latin1);
}
