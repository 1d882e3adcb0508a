/*
 * Builds the plan in two passes over the same records. The first pass guesses a type for each
 * non-blank field and merges it into the type of its column; the second writes the rows as
 * literals of the types the first pass settled on. Both passes split a record again and match
 * fields to columns by position, so they have to read a line the same way. The CREATE TABLE is
 * added between them, because the rows need the final types and must follow their table in the
 * plan.
 */
#include "migration/csv_import.h"

#include <cstdint>

#include "backup/sql_dump.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/functions/unicode_text.h"
#include "migration/dump_text.h"
#include "migration/foreign_types.h"
#include "migration/plan_builder.h"
#include "schema/relog_writers.h"

namespace kivdb {

namespace {

// None is a column's start value and means that no non-blank field has been seen; guess_type does
// not return it. A column still at None after all rows is created as TEXT.
enum class CsvColumnType : std::uint8_t { None, Integer, Numeric, Boolean, Date, Timestamp, Text };

std::string_view type_name(CsvColumnType type) {
    switch (type) {
        case CsvColumnType::Integer:
            return "INTEGER";
        case CsvColumnType::Numeric:
            return "NUMERIC";
        case CsvColumnType::Boolean:
            return "BOOLEAN";
        case CsvColumnType::Date:
            return "DATE";
        case CsvColumnType::Timestamp:
            return "TIMESTAMP";
        case CsvColumnType::None:
        case CsvColumnType::Text:
            break;
    }
    return "TEXT";
}

// One leading '+' is accepted, so "+12" passes, while "-12", "1 2", a lone "+" and the empty text
// do not.
bool is_unsigned_number(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (text == word) return true;
    }
    return false;
}

CsvColumnType guess_type(std::string_view value) {
    const std::string lower = to_lower_ascii(value);
    // Only words count as booleans: 0 and 1 go on to the integer test, so a column that mixes yes
    // with 1 ends as TEXT by way of merge.
    if (is_one_of(lower, {"t", "f", "no", "yes", "true", "false"})) return CsvColumnType::Boolean;
    if (parse_int64_literal(value)) return CsvColumnType::Integer;
    if (parse_float_literal(value)) return CsvColumnType::Numeric;
    // 2024-01-31 is ten bytes with '-' at 4 and 7. Only the shape is tested, so 2024-99-99 is a
    // date here as well. Any other ten-byte value is text at once, since a timestamp needs at
    // least 19 bytes.
    if (value.size() == 10) {
        const bool date =
            value[4] == '-' && value[7] == '-' && is_unsigned_number(value.substr(0, 4)) &&
            is_unsigned_number(value.substr(5, 2)) && is_unsigned_number(value.substr(8, 2));
        return date ? CsvColumnType::Date : CsvColumnType::Text;
    }
    // The size is tested first so that positions 4 and 10 exist. 2024-01-31T08:15:00 has just 19
    // bytes; a fraction or zone after it is not looked at.
    if (value.size() >= 19 && (value[10] == 'T' || value[10] == ' ') && value[4] == '-') {
        return CsvColumnType::Timestamp;
    }
    return CsvColumnType::Text;
}

// Integer followed by Numeric gives Numeric in either order, and other unequal pairs give Text.
// Text then absorbs whatever comes later, so the outcome does not depend on the order of the rows.
CsvColumnType merge(CsvColumnType column, CsvColumnType value) {
    if (column == CsvColumnType::None || column == value) return value;
    const bool numbers = (column == CsvColumnType::Integer || column == CsvColumnType::Numeric) &&
                         (value == CsvColumnType::Integer || value == CsvColumnType::Numeric);
    return numbers ? CsvColumnType::Numeric : CsvColumnType::Text;
}

std::string value_literal(std::string_view field, CsvColumnType type) {
    const std::string_view value = trim(field);
    // Comes before the type switch, so a blank field is NULL in a text column too, even when it
    // was written as "" in the CSV.
    if (value.empty()) return "NULL";
    switch (type) {
        case CsvColumnType::Integer:
        case CsvColumnType::Numeric:
            // The value goes into the SQL without quotes, so it must read as a bare number;
            // whatever fails that test is written as NULL rather than copied.
            return reads_as_bare_number(value) ? std::string(value) : "NULL";
        case CsvColumnType::Boolean:
            return is_one_of(to_lower_ascii(value), {"1", "t", "yes", "true"}) ? "TRUE" : "FALSE";
        default:
            return quoted_literal(value);
    }
}

// The records of a CSV text: cut at line feeds outside double quotes, so a quoted field may
// hold line breaks; a carriage return before the cutting line feed goes with it. Records
// whose text is blank are passed over.
std::vector<std::string_view> csv_records(std::string_view content) {
    std::vector<std::string_view> records;
    bool quoted = false;
    std::size_t start = 0;
    const auto keep = [&](std::size_t end) {
        std::string_view record = content.substr(start, end - start);
        if (record.ends_with('\r')) record.remove_suffix(1);
        if (!trim(record).empty()) records.push_back(record);
    };
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '"') {
            // A doubled quote inside a quoted field flips this twice and leaves it as it was, so
            // pairs need no case of their own. If a quote never closes, the rest of the text
            // becomes one record.
            quoted = !quoted;
        } else if (content[i] == '\n' && !quoted) {
            keep(i);
            start = i + 1;
        }
    }
    // The last record may lack a line feed; when the text ends with one, start equals the size and
    // nothing is added.
    if (start < content.size()) keep(content.size());
    return records;
}

}  // namespace

std::vector<std::string> split_csv_line(std::string_view line) {
    // Starting with one field means an empty line gives one empty field, and "a,b," gives three,
    // the last one empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields.back().push_back(c);
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            // A quote opens quoting in the middle of a field as well: ab"c,d"e is the single field
            // abc,de.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

std::string clean_csv_header(std::string_view field) {
    std::string name;
    // Works on code points, so a letter of several bytes is kept or dropped whole. "Unit Price
    // ($)" becomes "unit_price_": each blank turns into '_' and the signs vanish.
    for (const char32_t cp : fn::decode_utf8(lower_name(trim(field)))) {
        if (cp == U' ') {
            name.push_back('_');
        } else if (cp == U'_' || fn::is_alphanumeric(cp)) {
            fn::append_utf8(name, cp);
        }
    }
    return name;
}

MigrationPlan import_csv(std::string_view content, std::string_view table) {
    PlanBuilder plan(content.size());
    const std::vector<std::string_view> lines = csv_records(content);
    if (lines.size() < 2) {
        plan.warn(std::string(kCsvTooShortWarning));
        return plan.finish();
    }
    std::vector<std::string> columns;
    for (const std::string& field : split_csv_line(lines[0])) {
        std::string name = clean_csv_header(field);
        if (!name.empty()) columns.push_back(std::move(name));
    }
    if (columns.empty()) {
        plan.warn(std::string(kCsvNoHeadersWarning));
        return plan.finish();
    }
    std::vector<CsvColumnType> types(columns.size(), CsvColumnType::None);
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::vector<std::string> fields = split_csv_line(lines[l]);
        // Fields beyond the last column are ignored, and a short row leaves the types of its
        // missing columns unchanged.
        for (std::size_t c = 0; c < fields.size() && c < columns.size(); ++c) {
            const std::string_view value = trim(fields[c]);
            if (!value.empty()) types[c] = merge(types[c], guess_type(value));
        }
    }

    const std::string quoted_table = dump_name(table);
    MigrationTable summary{std::string(table), {}};
    std::string definitions;
    std::string names;
    bool has_id = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const bool id = iequals_ascii(columns[c], "id");
        has_id = has_id || id;
        if (c > 0) {
            definitions += ", ";
            names += ", ";
        }
        definitions += dump_name(columns[c]) + " " + std::string(type_name(types[c]));
        if (id) definitions += " PRIMARY KEY";
        names += dump_name(columns[c]);
        summary.columns.emplace_back(columns[c], type_name(types[c]));
    }
    // Without an id column in the CSV the table gets a serial one. It is left out of `names`, so
    // the INSERTs do not mention it and the sequence fills it.
    const std::string create = "CREATE TABLE IF NOT EXISTS " + quoted_table +
                               (has_id ? " (" : " (id SERIAL, ") + definitions + ")";
    // The table joins the plan's summary only if the plan accepted its statement.
    if (plan.add("create_table", std::string(table), create)) plan.add_table(std::move(summary));

    const std::string head = "INSERT INTO " + quoted_table + " (" + names + ") VALUES (";
    for (std::size_t l = 1; l < lines.size(); ++l) {
        // Once the plan is full, the remaining rows are still walked so that each one is counted
        // as ignored.
        if (plan.full()) {
            plan.count_ignored();
            continue;
        }
        const std::vector<std::string> fields = split_csv_line(lines[l]);
        std::string sql = head;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) sql += ", ";
            sql += c < fields.size() ? value_literal(fields[c], types[c]) : "NULL";
        }
        // `head` ends with the opening parenthesis of the tuple, so head.size() - 1 is the offset
        // of that parenthesis in the statement.
        plan.add_row(std::string(table), sql + ")", head.size() - 1);
    }
    return plan.finish();
}

}  // namespace kivdb
