// The two record texts both deliverables write and read. Nothing is escaped
// in either: a separator inside a field shifts the fields after it, which
// every reader accepts (the other side writes the same form).
#pragma once

#include "platform/foundation/Text.h"

#include <vector>

// A cached result: eight fields joined by ";!" (name, number, date, address,
// town, custom, postal code, organisation); a field without a value is
// written as "(null)", which every reader removes again.
namespace cacheRecord {
Text compose(const Text& name, const Text& number, const Text& date, const Text& adress, const Text& town,
             const Text& custom, const Text& postal, const Text& org);
std::vector<Text> fields(const Text& record);
}  // namespace cacheRecord

// A result handed to the app: eight fields joined by "."; spaces in the last
// five become "/", an absent field is empty and "(null)" is removed from the
// whole record.
namespace contactRecord {
struct Fields {
    Text phoneNR, country, phoneArea, firstName, adress, town, postal, org;
};
Text compose(const Fields& f);
std::vector<Text> fields(const Text& record);
}  // namespace contactRecord
