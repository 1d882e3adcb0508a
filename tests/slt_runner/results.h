// Query results as a script shows them: cell formatting by column type, sort modes, hashing,
// and the comparison of a result with the record's expected output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slt_runner/script.h"

namespace kivdb::test {

using Rows = std::vector<std::vector<std::string>>;

// One raw result cell in the script's notation for column type I, R or T: kNullCell is NULL,
// the text NULL is 'NULL', an empty text is "(empty)", I prints a whole number, R prints three
// decimals, control characters print as '@'. A cell that is not a number under I or R is left as
// it is, so the mismatch shows.
std::string format_cell(std::string_view raw, char type);

// Formats every cell by its column's type letter (a row wider than the types keeps T).
Rows format_rows(const Rows& raw, std::string_view types);

// The expected lines of a record as rows. With several columns, when every line either holds a
// tab or splits on single spaces into exactly `columns` cells, each line is a row (cells split
// on tabs where the line has one, else on spaces). Otherwise, and always for one column, each
// line is one value, grouped `columns` at a time, as the classic corpus writes them.
Rows expected_rows(const std::vector<std::string>& lines, std::size_t columns);
// The lines as one value each, grouped `columns` at a time. compare_query accepts a result that
// matches either reading: four texts of four words each, one a line, are one row of a
// four-column query in the classic corpus.
Rows values_by_line(const std::vector<std::string>& lines, std::size_t columns);

// The values in the order the sort mode fixes: rows sorted, or all values sorted, or as given.
std::vector<std::string> ordered_values(Rows rows, SortMode mode);

// The md5 over every value followed by a line feed.
std::string hash_values(const std::vector<std::string>& values);

// Compares formatted rows with the record's expectation. Returns nothing when they agree, else
// a description with the expected and the actual output. `hash_threshold` (0 = never) decides
// when the actual output is shown as a hash.
std::optional<std::string> compare_query(const QueryRecord& query, const Rows& formatted,
                                         std::size_t hash_threshold);

}  // namespace kivdb::test
