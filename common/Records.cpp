#include "common/Records.h"

#include "platform/foundation/Format.h"

namespace cacheRecord {

Text compose(const Text& name, const Text& number, const Text& date, const Text& adress, const Text& town,
             const Text& custom, const Text& postal, const Text& org) {
    return format("%@;!%@;!%@;!%@;!%@;!%@;!%@;!%@", name, number, date, adress, town, custom, postal, org);
}

std::vector<Text> fields(const Text& record) { return record.split(";!"); }

}  // namespace cacheRecord

namespace contactRecord {

Text compose(const Fields& f) {
    const Text null("(null)");
    auto shown = [&](const Text& t) { return t.isAbsent() ? null : t; };
    auto slashed = [&](const Text& t) { return shown(t.replaceAll(" ", "/")); };
    const Text record = Text::join({shown(f.phoneNR), shown(f.country), shown(f.phoneArea), slashed(f.firstName),
                                    slashed(f.adress), slashed(f.town), slashed(f.postal), slashed(f.org)},
                                   ".");
    return record.replaceAll(null, "");
}

std::vector<Text> fields(const Text& record) { return record.split("."); }

}  // namespace contactRecord
