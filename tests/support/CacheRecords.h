// The result cache as the end-to-end tests read it from the preference file.
#pragma once

#include <string>
#include <vector>

// The fields of one cache record, split at every ";!".
inline std::vector<std::string> recordFields(const std::string& record) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at; (at = record.find(";!", start)) != std::string::npos; start = at + 2)
        fields.push_back(record.substr(start, at - start));
    fields.push_back(record.substr(start));
    return fields;
}
