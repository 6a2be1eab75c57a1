// The two record texts both deliverables write and read, each with its
// writer and its reader side by side.
#pragma once

#include "platform/foundation/Text.h"

#include <vector>

// A cached result: eight fields joined by ";!" (name, number, date, address,
// town, custom, postal code, organisation); a field without a value is
// written as "(null)", which every reader removes again. Nothing is escaped:
// the values the library cuts from pages never hold ";!".
namespace cacheRecord {
Text compose(const Text& name, const Text& number, const Text& date, const Text& adress, const Text& town,
             const Text& custom, const Text& postal, const Text& org);
std::vector<Text> fields(const Text& record);
}  // namespace cacheRecord

// A result handed to the app: eight fields joined by "." (number, country,
// area code, name, address, town, postal code, organisation); spaces in the
// last five become "/", an absent field is empty and "(null)" is removed.
// Inside a field "%", "." and "/" are written "%25", "%2E" and "%2F" first,
// so that the record always has eight fields and each comes back as written
// ("St. Eriksgatan 5", "c/o Lee", "100%"). The launch URL escapes the record
// once more as a whole; the reader takes the record with that undone.
namespace contactRecord {
struct Fields {
    Text phoneNR, country, phoneArea, firstName, adress, town, postal, org;
};
Text compose(const Fields& f);
// The fields of a record, each as it was written (an absent one empty);
// a text without "." is one field.
std::vector<Text> fields(const Text& record);
}  // namespace contactRecord
