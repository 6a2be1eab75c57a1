// What the UI class families share in their implementations: numbers and
// addresses as descriptions print them, and the check of an object argument.
// Not part of the UI's interface.
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <string>

namespace ui {

// Numbers as the platform prints them in descriptions: "320", "0.5", no "-0".
std::string describeNumber(double v);
std::string describeAddress(const void* p);

bool isDirectory(const Text& path);
bool isFile(const Text& path);

// An object argument of the expected kind, or none; anything else raises.
template <class T>
T* expectKind(id o, const char* selector, const char* kind) {
    if (!o) return nullptr;
    T* t = dynamic_cast<T*>(o);
    if (!t)
        raise("NSInvalidArgumentException", std::string(selector) + ": expects " + kind + ", got " +
                                                 className(o).utf8());
    return t;
}

}  // namespace ui
