// Strict reading of a bundle and the INSERT statement built from it.
#include "kivpump/bundle_format.h"

#include <vector>

#include "core/text_encoding.h"
#include "core/text_util.h"
#include "kivpump/big_endian.h"
#include "persistence/crc32.h"
#include "schema/relog_writers.h"

namespace qorkiv {

namespace {

// Turns the bytes of a bundle into the text of one INSERT, reading strictly from front to back.
// The fixed header comes first and gives the name length, column count and row count that steer
// the later steps. A running offset then passes the table name and the schema entries, and what
// remains is the data section, whose checksum is tested before its values are read. Names are
// quoted as identifiers and values as literals while the statement grows, and the first problem
// found ends the work with an error.
constexpr std::string_view kBundleMagic = "KIVB";
constexpr std::uint16_t kBundleVersion = 1;
constexpr std::uint16_t kSchemaFlag = 0x0004;
constexpr std::uint32_t kNullLength = 0xFFFFFFFF;
constexpr std::string_view kTooShort = "Bundle too short (< 28 bytes)";

// Holds just the fields the reader uses; the table-name hash at offset 12 and the reserved word at
// offset 20 are passed over.
struct BundleHeader {
    std::uint16_t flags = 0;
    std::uint32_t rows = 0;
    std::uint16_t name_length = 0;
    std::uint16_t columns = 0;
    std::uint32_t data_crc = 0;
};

kivdb::Error parse_error(const std::string& problem) {
    return kivdb::Error{"Bundle parse error: " + problem};
}

std::string at_cell(std::uint32_t row, std::uint32_t column) {
    return " at row " + std::to_string(row) + " col " + std::to_string(column);
}

kivdb::Result<BundleHeader> read_header(std::string_view bytes) {
    if (bytes.size() < kBundleHeaderBytes) return kivdb::Error{std::string(kTooShort)};
    if (bytes.substr(0, 4) != kBundleMagic) return kivdb::Error{"Invalid KIVB magic"};
    if (read_be16(bytes, 4) != kBundleVersion) return kivdb::Error{"Unsupported bundle version"};
    BundleHeader header{read_be16(bytes, 6), read_be32(bytes, 8), read_be16(bytes, 16),
                        read_be16(bytes, 18), read_be32(bytes, 24)};
    // Guarantees that the table name can be cut out whole: a 5-byte name needs at least 33 bytes.
    // A name that runs past the end gets the same error text as a short header.
    if (kBundleHeaderBytes + header.name_length > bytes.size()) {
        return kivdb::Error{std::string(kTooShort)};
    }
    return header;
}

// A name must be valid UTF-8; a zero byte could not travel in a statement's text.
bool is_usable_name(std::string_view name) {
    // A first invalid position equal to the size means that no invalid byte was found.
    return kivdb::first_invalid_utf8(name) == name.size() &&
           name.find('\0') == std::string_view::npos;
}

// Double quotes keep a name a name whatever it holds, so a bundle cannot add SQL of its own.
void append_quoted_name(std::string& out, std::string_view name) {
    out += '"';
    for (char c : name) {
        // An inner quote is doubled so that it does not end the name: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Reads the schema entries from `at`; the names, or an error. `at` ends on the data section.
kivdb::Result<std::vector<std::string_view>> read_schema(std::string_view bytes, std::size_t& at,
                                                         std::uint16_t columns) {
    std::vector<std::string_view> names;
    for (std::uint16_t i = 0; i < columns; ++i) {
        // Each entry starts with three bytes, the type and a two-byte length. `at` never passes
        // the end, so the subtraction cannot wrap, and comparing what is left avoids adding an
        // untrusted length to an offset.
        if (bytes.size() - at < 3) return kivdb::Error{std::string(kTooShort)};
        const std::size_t length = read_be16(bytes, at + 1);
        at += 3;
        if (bytes.size() - at < length) return kivdb::Error{std::string(kTooShort)};
        const std::string_view name = bytes.substr(at, length);
        if (!is_usable_name(name)) return parse_error("Invalid column name UTF-8");
        names.push_back(name);
        at += length;
    }
    return names;
}

// Appends one row's "(v1, v2, ...)"; `at` moves past its values.
kivdb::Status append_row(std::string& sql, std::string_view data, std::size_t& at,
                         std::uint32_t row, std::uint16_t columns) {
    sql += '(';
    for (std::uint16_t column = 0; column < columns; ++column) {
        if (column > 0) sql += ", ";
        if (data.size() - at < 4) return parse_error("Truncated" + at_cell(row, column));
        const std::uint32_t length = read_be32(data, at);
        at += 4;
        // Must be tested before the length check, which would otherwise refuse the NULL marker as
        // a value of 4294967295 bytes. NULL has no bytes after its length, so `at` moves by 4,
        // while a one-byte value moves it by 5.
        if (length == kNullLength) {
            sql += "NULL";
            continue;
        }
        if (data.size() - at < length) return parse_error("Value overflow" + at_cell(row, column));
        const std::string_view text = data.substr(at, length);
        if (std::optional<std::string> refused = kivdb::invalid_utf8_message(text)) {
            return parse_error(*refused + at_cell(row, column));
        }
        sql += kivdb::quoted_literal(text);
        at += length;
    }
    sql += ')';
    return kivdb::ok_status();
}

std::string insert_head(std::string_view table, const std::vector<std::string_view>& columns) {
    std::string sql = "INSERT INTO ";
    append_quoted_name(sql, table);
    sql += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        append_quoted_name(sql, columns[i]);
    }
    sql += ") VALUES ";
    return sql;
}

}  // namespace

bool is_bundle(std::string_view bytes) {
    return bytes.size() >= kBundleHeaderBytes && bytes.substr(0, 4) == kBundleMagic;
}

kivdb::Result<BundleInsert> bundle_to_insert(std::string_view bytes) {
    auto header = read_header(bytes);
    if (!header) return kivdb::Error{header.error()};
    const std::string_view table = bytes.substr(kBundleHeaderBytes, header->name_length);
    if (!is_usable_name(table)) return parse_error("Invalid table name UTF-8");
    // Only this bit is tested, so flags of 0x0005 pass and 0x0001 is refused.
    if ((header->flags & kSchemaFlag) == 0) {
        return kivdb::Error{"Bundle missing required schema section"};
    }
    std::size_t at = kBundleHeaderBytes + header->name_length;
    auto columns = read_schema(bytes, at, header->columns);
    if (!columns) return kivdb::Error{columns.error()};
    const std::string_view data = bytes.substr(at);
    // An empty data section skips the checksum, whatever the header holds.
    if (!data.empty() && kivdb::wal_crc32(data) != header->data_crc) {
        return kivdb::Error{"Checksum mismatch"};
    }
    BundleInsert insert{header->rows, {}};
    // The names and the checksum have been checked by now, but the statement stays empty, so
    // callers must look at `rows` before running it.
    if (header->rows == 0) return insert;
    // Rows without columns would be read without consuming a byte: refused before the loop.
    if (header->columns == 0) return parse_error("rows without columns");
    insert.sql = insert_head(table, *columns);
    // Counts from the start of the data section, not of the bundle, and carries over from row to
    // row because values have no fixed width.
    std::size_t value_at = 0;
    for (std::uint32_t row = 0; row < header->rows; ++row) {
        if (row > 0) insert.sql += ", ";
        if (auto added = append_row(insert.sql, data, value_at, row, header->columns); !added) {
            return kivdb::Error{added.error()};
        }
    }
    return insert;
}

}  // namespace qorkiv
