/*
 * Expands a printf-style format against a list of typed arguments. formatList walks the format
 * once, copies plain characters, and lets a directive take the next argument, with asText, asInt
 * and asDouble converting between kinds. The conversion letter and the argument's own kind
 * therefore need not agree, and a missing argument counts as null or zero. Numbers are laid out by
 * snprintf from a rebuilt directive; text is padded here.
 */
#include "Format.h"

#include <cstdio>
#include <string>

namespace {

std::string describeObject(const FormatArg& a) {
    if (!a.obj()) return "(null)";
    return a.obj()->describe().utf8();
}

std::string asText(const FormatArg& a) {
    switch (a.kind()) {
    case FormatArg::Kind::Text: return a.text().isAbsent() ? "(null)" : a.text().utf8();
    case FormatArg::Kind::CString: return a.cstr() ? a.cstr() : "(null)";
    case FormatArg::Kind::Object: return describeObject(a);
    case FormatArg::Kind::Int: return std::to_string(a.i());
    case FormatArg::Kind::UInt: return std::to_string(a.u());
    case FormatArg::Kind::Double: return std::to_string(a.d());
    case FormatArg::Kind::Pointer: {
        if (!a.p()) return "(null)";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", a.p());
        return buf;
    }
    }
    return "";
}

// Text, strings, objects and pointers count as 0 here; an unsigned value keeps its bits, so the
// cast back in formatList's %u and %x restores it.
long long asInt(const FormatArg& a) {
    switch (a.kind()) {
    case FormatArg::Kind::Int: return a.i();
    case FormatArg::Kind::UInt: return static_cast<long long>(a.u());
    case FormatArg::Kind::Double: return static_cast<long long>(a.d());
    default: return 0;
    }
}

double asDouble(const FormatArg& a) {
    switch (a.kind()) {
    case FormatArg::Kind::Int: return static_cast<double>(a.i());
    case FormatArg::Kind::UInt: return static_cast<double>(a.u());
    case FormatArg::Kind::Double: return a.d();
    default: return 0;
    }
}

// Pads a %@ / %s conversion to its width the way printf pads %s.
void appendPadded(std::string& out, const std::string& s, const std::string& flags, int width) {
    // Without a width, -1 arrives and the text goes out as it is. The width is counted in bytes:
    // "ab" at width 5 gets three spaces, in front or, with the "-" flag, behind.
    if (width <= 0 || static_cast<int>(s.size()) >= width) {
        out += s;
        return;
    }
    std::string pad(width - s.size(), ' ');
    if (flags.find('-') != std::string::npos) out += s + pad;
    else out += pad + s;
}

}  // namespace

Text formatList(const char* fmt, const std::vector<FormatArg>& args) {
    std::string out;
    if (!fmt) return Text();
    std::size_t next = 0;
    // Hands out arguments in order, those for "*" included, and nullptr once they run out.
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            continue;
        }
        // Leading zeros are taken as flags before the width is read: "%02X" gives flags "0" and
        // width 2, becomes "%02llX", and prints 10 as "0A".
        std::string flags;
        while (*p && std::string("-+ #0").find(*p) != std::string::npos) flags.push_back(*p++);
        int width = -1;
        if (*p == '*') {
            const FormatArg* w = take();
            width = w ? static_cast<int>(asInt(*w)) : 0;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                const FormatArg* pr = take();
                precision = pr ? static_cast<int>(asInt(*pr)) : 0;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
        }
        while (*p && std::string("hlqLzjt").find(*p) != std::string::npos) ++p;
        const char conv = *p;
        // The format ended inside a directive. Its text is copied as it stands, and the break
        // keeps the loop's ++p from stepping past the terminator.
        if (!conv) {
            out.append(start);
            break;
        }
        std::string directive = "%" + flags;
        if (width >= 0) directive += std::to_string(width);
        if (precision >= 0) directive += "." + std::to_string(precision);
        char buf[512];
        const FormatArg* a = nullptr;
        switch (conv) {
        case '@':
        case 's':
            a = take();
            appendPadded(out, a ? asText(*a) : std::string("(null)"), flags, width);
            break;
        case 'd':
        case 'i':
            a = take();
            // Length modifiers were skipped above, as asInt yields a long long whatever the caller
            // passed; "ll" is put in instead.
            std::snprintf(buf, sizeof buf, (directive + "lld").c_str(), a ? asInt(*a) : 0LL);
            out += buf;
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            a = take();
            std::snprintf(buf, sizeof buf, (directive + "ll" + conv).c_str(),
                          static_cast<unsigned long long>(a ? asInt(*a) : 0));
            out += buf;
            break;
        case 'c':
            a = take();
            out.push_back(static_cast<char>(a ? asInt(*a) : 0));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            a = take();
            std::snprintf(buf, sizeof buf, (directive + conv).c_str(), a ? asDouble(*a) : 0.0);
            out += buf;
            break;
        case 'p':
            a = take();
            std::snprintf(buf, sizeof buf, "%p", a ? a->p() : nullptr);
            out += buf;
            break;
        default:
            // An unknown letter is not an error: the directive is copied unchanged and takes no
            // value argument.
            out.append(start, p + 1);
            break;
        }
    }
    Text t = Text::fromUTF8(out);
    // Bytes that are not valid UTF-8, such as a lone 0xE9 from %c, are read as Latin-1 so that the
    // text is not lost.
    return t.isAbsent() ? Text::fromLatin1(out) : t;
}
