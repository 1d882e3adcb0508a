// Byte strings in their text form: decoding texts into bytes and counting them.
#include "expr/functions/bytea_text.h"

#include "core/scanners.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "crypto/byte_encodings.h"
#include "expr/value_text.h"

namespace kivdb::fn {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex_of(std::string_view bytes) {
    std::string out = "\\x";
    // unsigned char keeps bytes above 127 from becoming negative indexes. Byte 171 splits into 10
    // and 11 and is written ab.
    for (const unsigned char c : bytes) {
        out.push_back(kHexDigits[c >> 4]);
        out.push_back(kHexDigits[c & 15]);
    }
    return out;
}

// A cast to bytea written either way: x::bytea, or CAST(x AS bytea), the form the statement
// road rewrites the first one into.
bool is_bytea_cast(std::string_view upper) {
    if (upper.ends_with("::BYTEA")) return true;
    // The parenthesis opened at index 4 must close at the last character, so CAST(A AS BYTEA) || B
    // is not taken for a cast.
    if (!upper.starts_with("CAST(") || find_matching_paren_from(upper, 4) != upper.size() - 1) {
        return false;
    }
    return trim(upper.substr(0, upper.size() - 1)).ends_with(" AS BYTEA");
}

}  // namespace

std::string decode_bytes(const CallArgs& args) {
    const std::string text = args.value(0);
    if (is_error_text(text) || is_null_text(text)) return text;
    const std::string format = args.value(1);
    if (is_error_text(format)) return format;
    // The qualified name is needed: inside this namespace decode_bytes alone means the function
    // that takes CallArgs.
    Result<std::string> bytes = kivdb::decode_bytes(format, text);
    if (!bytes) return make_error_text(bytes.error());
    return hex_of(*bytes);
}

bool is_bytea_argument(const CallArgs& args, std::size_t i) {
    const expr::Node* node = args.argument_node(i);
    // A node typed Bytea settles it; otherwise the argument's text is tested, and last the column
    // of that name, which needs a table in the environment.
    if (node != nullptr && node->type == ValueType::Bytea) return true;
    const std::string upper = to_upper_ascii(args.text(i));
    if (upper.starts_with("DECODE(") || is_bytea_cast(upper)) return true;
    const TableDef* table = args.env().table;
    if (table == nullptr) return false;
    const auto column = find_column_index(*table, args.text(i));
    return column && table->columns[*column].value_type == ValueType::Bytea;
}

std::string bytea_input(std::string_view text) {
    const bool hex = text.starts_with("\\x");
    // Both forms end alike: \x41 is decoded without its prefix, A through the escape form, and
    // each comes out as \x41.
    Result<std::string> bytes =
        kivdb::decode_bytes(hex ? "hex" : "escape", hex ? text.substr(2) : text);
    if (!bytes) return make_error_text(bytes.error());
    return hex_of(*bytes);
}

std::string argument_bytes(const CallArgs& args, std::size_t i) {
    std::string value = args.value(i);
    if (!is_bytea_argument(args, i) || !value.starts_with("\\x")) return value;
    Result<std::string> bytes = kivdb::decode_bytes("hex", std::string_view(value).substr(2));
    // Digits that do not decode leave the text as it was.
    return bytes ? std::move(*bytes) : value;
}

std::size_t bytea_length(std::string_view text) {
    // Counts without decoding: \x4142 has 6 characters, so (6 - 2) / 2 = 2 bytes.
    return text.starts_with("\\x") ? (text.size() - 2) / 2 : text.size();
}

}  // namespace kivdb::fn
