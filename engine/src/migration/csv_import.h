// CSV text into a plan for one new table: CREATE TABLE IF NOT EXISTS with the header's column
// names and types guessed from the data, then one INSERT per data row. Never fails: a text it
// cannot use gives a plan with a warning and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "migration/migration.h"

namespace kivdb {

inline constexpr std::string_view kCsvTooShortWarning =
    "CSV needs at least a header row and one data row";
inline constexpr std::string_view kCsvNoHeadersWarning = "No valid column headers found in CSV";

// `table` is the name the statements create and fill (quoted there when it needs quotes).
MigrationPlan import_csv(std::string_view content, std::string_view table);

// The fields of one record, untrimmed: double quotes enclose a field's text ("" is one quote).
// A record is cut from the text at line feeds outside quotes, so a quoted field may hold line
// breaks. Only an empty field is NULL; the texts NULL, null and \N stay texts.
std::vector<std::string> split_csv_line(std::string_view line);

// A header field as a column name: trimmed, lower-cased, blanks as '_', and nothing kept but
// letters, digits and '_'; possibly empty.
std::string clean_csv_header(std::string_view field);

}  // namespace kivdb
