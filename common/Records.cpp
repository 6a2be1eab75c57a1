#include "common/Records.h"

#include "platform/foundation/Format.h"

#include <iterator>
#include <string>
#include <string_view>

namespace cacheRecord {

Text compose(const Text& name, const Text& number, const Text& date, const Text& adress, const Text& town,
             const Text& custom, const Text& postal, const Text& org) {
    return format("%@;!%@;!%@;!%@;!%@;!%@;!%@;!%@", name, number, date, adress, town, custom, postal, org);
}

std::vector<Text> fields(const Text& record) { return record.split(";!"); }

}  // namespace cacheRecord

namespace contactRecord {

namespace {

const Text kSeparator(".");
// Fields from this one on write their spaces as "/".
constexpr std::size_t kFirstSlashed = 3;

// The escape character first, so that no escape is escaped again.
struct Escape {
    char16_t plain;
    const char16_t* written;
};
constexpr Escape kEscapes[] = {{u'%', u"%25"}, {u'.', u"%2E"}, {u'/', u"%2F"}};

Text escaped(const Text& field) {
    Text t = field;
    for (const Escape& e : kEscapes) t = t.replaceAll(Text(std::u16string(1, e.plain)), Text(std::u16string(e.written)));
    return t;
}

// One pass from the left, so "%252E" gives back "%2E"; any other "%" stays.
Text unescaped(const Text& field) {
    const std::u16string& in = field.units();
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        bool done = false;
        for (const Escape& e : kEscapes) {
            const std::u16string_view w(e.written);
            if (in.compare(i, w.size(), w) == 0) {
                out.push_back(e.plain);
                i += w.size() - 1;
                done = true;
                break;
            }
        }
        if (!done) out.push_back(in[i]);
    }
    return Text(std::move(out));
}

}  // namespace

Text compose(const Fields& f) {
    const Text null("(null)");
    const Text values[] = {f.phoneNR, f.country, f.phoneArea, f.firstName, f.adress, f.town, f.postal, f.org};
    std::vector<Text> written;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // An absent field formats as "(null)", and every "(null)" goes.
        Text t = escaped(values[i].isAbsent() ? Text::empty() : values[i].replaceAll(null, ""));
        if (i >= kFirstSlashed) t = t.replaceAll(" ", "/");
        written.push_back(t);
    }
    return Text::join(written, kSeparator);
}

std::vector<Text> fields(const Text& record) {
    std::vector<Text> out = record.split(kSeparator);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i >= kFirstSlashed) out[i] = out[i].replaceAll("/", " ");
        out[i] = unescaped(out[i]);
    }
    return out;
}

}  // namespace contactRecord
