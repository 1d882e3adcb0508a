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
    // The same into `row`, whose field buffers are reused: false at the end of the data or on
    // a malformed line.
    bool next(CopyRow& row, std::optional<CopyDataError>& error);

  private:
    // Puts a line's fields into a row in place, reusing the strings of the row read before.
    class FieldSink {
      public:
        explicit FieldSink(CopyRow& target) : row(target) {}
        // The next field as NULL.
        void null() {
            slot().reset();
            ++count_;
        }
        // The next field as a value: its buffer, holding what it held before.
        std::string& value() {
            std::optional<std::string>& field = slot();
            if (!field) field.emplace();
            ++count_;
            return *field;
        }
        // The field last given by value() is NULL after all.
        void null_instead() { row.fields[count_ - 1].reset(); }
        // Drops the fields the row held beyond this line's.
        void finish() { row.fields.resize(count_); }

        CopyRow& row;

      private:
        std::optional<std::string>& slot() {
            if (count_ == row.fields.size()) row.fields.emplace_back();
            return row.fields[count_];
        }
        std::size_t count_ = 0;
    };

    bool next_text(FieldSink& sink, std::optional<CopyDataError>& error);
    bool next_csv(FieldSink& sink, std::optional<CopyDataError>& error);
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
