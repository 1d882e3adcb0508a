// Backend messages of PostgreSQL protocol 3: errors, command tags, the idle marker and results.
#include "pg/backend_messages.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace qorkiv {

namespace {

constexpr std::size_t kInitialResultRoom = 4096;

// Appends type byte, length and body.
void append_message(std::string& out, char type, std::string_view body) {
    out.push_back(type);
    append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    out.append(body);
}

bool is_null_cell(std::string_view cell) { return cell == "NULL" || cell == "null"; }

template <typename T>
std::optional<T> read_integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal float or inf/infinity/nan; no blanks and no hexadecimal form.
std::optional<double> read_float(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    for (char c : body) {
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                        c == '-' || std::strchr("infatyINFATY", c) != nullptr;
        if (!ok) return std::nullopt;
    }
    std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::int16_t binary_type_size(std::int32_t oid) {
    switch (oid) {
        case 16:
            return 1;
        case 20:
            return 8;
        case 21:
            return 2;
        case 23:
            return 4;
        case 700:
            return 4;
        case 701:
            return 8;
        case 1082:
            return 4;
        case 1114:
            return 8;
        default:
            return -1;
    }
}

void append_row_description(std::string& out, const std::vector<kivdb::ResultColumn>& columns,
                            bool binary) {
    std::string body;
    body.reserve(256);
    append_int16(body, static_cast<std::int16_t>(columns.size()));
    for (const auto& column : columns) {
        body.append(column.name);
        body.push_back('\0');
        append_int32(body, 0);
        append_int16(body, 0);
        append_int32(body, column.oid);
        append_int16(body, binary ? binary_type_size(column.oid) : std::int16_t{-1});
        append_int32(body, -1);
        append_int16(body, binary ? 1 : 0);
    }
    append_message(out, 'T', body);
}

void append_cell_bytes(std::string& body, std::string_view bytes) {
    append_int32(body, static_cast<std::int32_t>(bytes.size()));
    body.append(bytes);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_binary_cell(std::string& body, std::string_view cell, std::int32_t oid) {
    switch (oid) {
        case 16:
            append_int32(body, 1);
            body.push_back(cell == "true" || cell == "t" || cell == "1" ? 1 : 0);
            return;
        case 20:
            append_int32(body, 8);
            append_int64(body, read_integer<std::int64_t>(cell).value_or(0));
            return;
        case 21:
            append_int32(body, 2);
            append_int16(body, read_integer<std::int16_t>(cell).value_or(0));
            return;
        case 23:
            append_int32(body, 4);
            append_int32(body, read_integer<std::int32_t>(cell).value_or(0));
            return;
        case 700: {
            const float f = static_cast<float>(read_float(cell).value_or(0.0));
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            append_int32(body, 4);
            append_int32(body, static_cast<std::int32_t>(bits));
            return;
        }
        case 701: {
            const double d = read_float(cell).value_or(0.0);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            append_int32(body, 8);
            append_int64(body, static_cast<std::int64_t>(bits));
            return;
        }
        case 1082: {
            const std::int64_t days = read_integer<std::int32_t>(cell).value_or(0);
            append_int32(body, 4);
            append_int32(body, static_cast<std::int32_t>(days - 10957));
            return;
        }
        case 1114: {
            const std::int64_t n = read_integer<std::int64_t>(cell).value_or(0);
            const auto micros = static_cast<std::uint64_t>(n / 1000) -
                                static_cast<std::uint64_t>(946684800000000LL);
            append_int32(body, 8);
            append_int64(body, static_cast<std::int64_t>(micros));
            return;
        }
        case 2950: {
            std::string digits;
            for (char c : cell) {
                if (hex_value(c) >= 0) digits.push_back(c);
            }
            if (digits.size() != 32) break;
            append_int32(body, 16);
            for (std::size_t i = 0; i < 32; i += 2) {
                body.push_back(
                    static_cast<char>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])));
            }
            return;
        }
        default:
            break;
    }
    append_cell_bytes(body, cell);
}

void append_data_row(std::string& out, const kivdb::ResultRow& row,
                     const std::vector<kivdb::ResultColumn>& columns, bool binary) {
    std::string body;
    body.reserve(256);
    append_int16(body, static_cast<std::int16_t>(row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string& cell = row[i];
        if (is_null_cell(cell)) {
            append_int32(body, -1);
        } else if (binary && i < columns.size()) {
            append_binary_cell(body, cell, columns[i].oid);
        } else {
            append_cell_bytes(body, cell);
        }
    }
    append_message(out, 'D', body);
}

std::string encode_result(const kivdb::QueryResult& result, bool binary) {
    std::string out;
    out.reserve(kInitialResultRoom);
    if (!result.ok) {
        append_error_response(out, kSqlStateFailedStatement, result.message);
        return out;
    }
    if (result.has_rows) {
        append_row_description(out, result.columns, binary);
        for (const auto& row : result.rows) append_data_row(out, row, result.columns, binary);
        append_command_complete(out, "SELECT " + std::to_string(result.rows.size()));
        return out;
    }
    append_command_complete(out, result.message);
    return out;
}

}  // namespace

void append_int16(std::string& out, std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

void append_int32(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void append_int64(std::string& out, std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void append_error_response(std::string& out, std::string_view sqlstate, std::string_view message) {
    std::string body;
    body.reserve(message.size() + 24);
    body += "SERROR";
    body.push_back('\0');
    body += "VERROR";
    body.push_back('\0');
    body.push_back('C');
    body.append(sqlstate.substr(0, 5));
    body.push_back('\0');
    body.push_back('M');
    body.append(message);
    body.push_back('\0');
    body.push_back('\0');
    append_message(out, 'E', body);
}

void append_ready_for_query(std::string& out, char status) {
    append_message(out, 'Z', std::string_view(&status, 1));
}

void append_command_complete(std::string& out, std::string_view tag) {
    std::string body(tag);
    body.push_back('\0');
    append_message(out, 'C', body);
}

void append_empty_query_response(std::string& out) { append_message(out, 'I', {}); }

std::string encode_result_text(const kivdb::QueryResult& result) {
    return encode_result(result, false);
}

std::string encode_result_binary(const kivdb::QueryResult& result) {
    return encode_result(result, true);
}

}  // namespace qorkiv
