// printf-style formatting into a Text: %@ %s %d %i %ld %lld %u %lu %x %X
// (with flags, width and precision such as %02X or %.2f), %p %f %%.
// An absent text or object prints "(null)". Outside texts are arguments,
// never formats.
#pragma once

#include "Text.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

class FormatArg {
public:
    enum class Kind { Text, CString, Int, UInt, Double, Pointer, Object };

    FormatArg(const Text& t) : kind_(Kind::Text), text_(t) {}
    FormatArg(const char* s) : kind_(Kind::CString), cstr_(s) {}
    FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
    FormatArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0) {}
    FormatArg(int v) : kind_(Kind::Int), i_(v) {}
    FormatArg(long v) : kind_(Kind::Int), i_(v) {}
    FormatArg(long long v) : kind_(Kind::Int), i_(v) {}
    FormatArg(unsigned v) : kind_(Kind::UInt), u_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::UInt), u_(v) {}
    FormatArg(unsigned long long v) : kind_(Kind::UInt), u_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(float v) : kind_(Kind::Double), d_(v) {}
    FormatArg(const Exception& e) : kind_(Kind::Text), text_(e.description()) {}
    FormatArg(const std::exception& e) : kind_(Kind::Text), text_(Text::fromLatin1(e.what())) {}
    // Objects print their description for %@, their address for %p.
    template <class T, std::enable_if_t<std::is_base_of_v<Describable, T>, int> = 0>
    FormatArg(const T* obj) : kind_(Kind::Object), obj_(obj), p_(obj) {}
    FormatArg(const void* p) : kind_(Kind::Pointer), p_(p) {}
    FormatArg(std::nullptr_t) : kind_(Kind::Pointer), p_(nullptr) {}

    Kind kind() const { return kind_; }
    const Text& text() const { return text_; }
    const char* cstr() const { return cstr_; }
    long long i() const { return i_; }
    unsigned long long u() const { return u_; }
    double d() const { return d_; }
    const void* p() const { return p_; }
    const Describable* obj() const { return obj_; }

private:
    Kind kind_;
    Text text_;
    const char* cstr_ = nullptr;
    long long i_ = 0;
    unsigned long long u_ = 0;
    double d_ = 0;
    const Describable* obj_ = nullptr;
    const void* p_ = nullptr;
};

Text formatList(const char* fmt, const std::vector<FormatArg>& args);

template <class... A>
Text format(const char* fmt, const A&... args) {
    return formatList(fmt, std::vector<FormatArg>{FormatArg(args)...});
}
