// The data of COPY in its two text formats, PostgreSQL's text format (delimited fields, \N for
// NULL, backslash escapes) and CSV (quoted fields, doubled quotes, NULL as an unquoted empty
// field): reading rows out of the data and writing rows into it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "dml/copy_statement.h"

namespace kivdb {

// One row of the data: its fields (nothing for NULL) and the line it began on (1-based).
struct CopyRow {
    std::size_t line = 0;
    std::vector<std::optional<std::string>> fields;
};

// A data error together with the line it was found on.
struct CopyDataError {
    std::size_t line = 0;
    std::string message;
};

// Reads every row of `data`. A line "\." ends the data; a header line is skipped when the
// options ask for one; in CSV a quoted field may hold line breaks. Fails at the first malformed
// line (an unterminated quoted field, a NUL byte).
class CopyReader {
  public:
    CopyReader(std::string_view data, const CopyOptions& options);

    // The next row, or nothing at the end of the data. On a malformed line `error` is set and
    // nothing is returned.
    std::optional<CopyRow> next(std::optional<CopyDataError>& error);

  private:
    std::optional<CopyRow> next_text(std::optional<CopyDataError>& error);
    std::optional<CopyRow> next_csv(std::optional<CopyDataError>& error);
    // The line starting at pos_ without its line break; moves pos_ past the break.
    std::string_view take_line();

    std::string_view data_;
    const CopyOptions& options_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;  // lines consumed so far
    bool header_pending_;
};

// Appends one row of output: NULL as the options' null text, other values escaped (text
// format) or quoted where needed (CSV), then a line feed.
void append_copy_line(std::string& out, const std::vector<std::optional<std::string>>& fields,
                      const CopyOptions& options);

}  // namespace kivdb
