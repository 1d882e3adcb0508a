// Byte strings in their text form: decoding texts into bytes and counting them.
#include "expr/functions/bytea_text.h"

#include "core/scanners.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "crypto/base64.h"
#include "expr/value_text.h"

namespace kivdb::fn {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex_of(std::string_view bytes) {
    std::string out = "\\x";
    for (const unsigned char c : bytes) {
        out.push_back(kHexDigits[c >> 4]);
        out.push_back(kHexDigits[c & 15]);
    }
    return out;
}

std::string decode_hex(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        if (!is_ascii_digit(c) && (ascii_lower(c) < 'a' || ascii_lower(c) > 'f')) {
            return make_error_text("invalid hexadecimal digit: \"" + std::string(1, c) + "\"");
        }
        digits.push_back(ascii_lower(c));
    }
    if (digits.size() % 2 != 0)
        return make_error_text("invalid hexadecimal data: odd number of digits");
    return "\\x" + digits;
}

// A cast to bytea written either way: x::bytea, or CAST(x AS bytea), the form the statement
// road rewrites the first one into.
bool is_bytea_cast(std::string_view upper) {
    if (upper.ends_with("::BYTEA")) return true;
    if (!upper.starts_with("CAST(") || find_matching_paren_from(upper, 4) != upper.size() - 1) {
        return false;
    }
    return trim(upper.substr(0, upper.size() - 1)).ends_with(" AS BYTEA");
}

}  // namespace

std::string decode_bytes(const CallArgs& args) {
    const std::string text = args.value(0);
    const std::string format = to_lower_ascii(args.value(1));
    if (is_error_text(text) || is_null_text(text)) return text;
    if (format == "hex") return decode_hex(text);
    if (format == "escape") return hex_of(text);
    if (format == "base64") {
        const auto bytes = base64_decode(text);
        if (!bytes) return make_error_text("invalid base64 sequence");
        return hex_of(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    return make_error_text("unrecognized encoding: \"" + format + "\"");
}

bool is_bytea_argument(const CallArgs& args, std::size_t i) {
    const std::string upper = to_upper_ascii(args.text(i));
    if (upper.starts_with("DECODE(") || is_bytea_cast(upper)) return true;
    const TableDef* table = args.env().table;
    if (table == nullptr) return false;
    const auto column = find_column_index(*table, args.text(i));
    return column && table->columns[*column].value_type == ValueType::Bytea;
}

std::size_t bytea_length(std::string_view text) {
    return text.starts_with("\\x") ? (text.size() - 2) / 2 : text.size();
}

}  // namespace kivdb::fn
