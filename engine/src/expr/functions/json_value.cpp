// JSON parsing and writing.
#include "expr/functions/json_value.h"

#include <algorithm>
#include <cstdio>

#include "core/text_util.h"
#include "crypto/hex.h"
#include "expr/functions/unicode_text.h"

namespace kivdb::fn {
namespace {

// Turns JSON text into a JsonValue tree and writes such a tree back as text. The reading methods
// of Parser share one cursor, pos_, and return false at the first mismatch, which parse_document
// turns into the same error whatever the cause. Strings are held decoded and quoted again on
// writing, while numbers keep their source text, so their digits come back unchanged. Members stay
// in the order read, duplicates included. The three writers share one recursive routine and differ
// only in the indent they pass.
const std::string kInvalid = "invalid input syntax for type json";

// Good for one parse: pos_ starts at 0 and is not reset. There is no backtracking, so after a
// failure the cursor and the half-filled output mean nothing, and parse_document drops both.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    // The whole text is checked as UTF-8 once, so strings copy their bytes as they stand.
    Result<JsonValue> parse_document() {
        if (first_invalid_utf8(s_) != s_.size()) return Error{kInvalid};
        JsonValue v;
        if (!value(v, 0)) return Error{kInvalid};
        skip_blanks();
        // Refuses text left after the value: in "1 2" the number ends at the blank and the 2
        // remains.
        if (pos_ != s_.size()) return Error{kInvalid};
        return v;
    }

  private:
    void skip_blanks() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        // substr clamps at the end of the text, so a cut-off word such as "tru" compares unequal
        // instead of reading past it.
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // The start is taken after the blanks and the size before any that follow, so the span covers
    // the value alone: in "[ 12 ]" the item gets source_at 2 and source_size 2.
    bool value(JsonValue& out, std::size_t depth) {
        skip_blanks();
        out.source_at = pos_;
        const bool read = kind_value(out, depth);
        out.source_size = pos_ - out.source_at;
        return read;
    }

    // The first byte decides the kind. depth counts the arrays and objects open around this value;
    // only those two add one.
    bool kind_value(JsonValue& out, std::size_t depth) {
        if (pos_ >= s_.size()) return false;
        switch (s_[pos_]) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"':
                out.kind = JsonKind::String;
                return string(out.text);
            case 't':
                out.kind = JsonKind::Boolean;
                out.boolean = true;
                return literal("true");
            case 'f':
                // boolean is left at its default of false, so out must be a fresh JsonValue, as
                // the callers here pass.
                out.kind = JsonKind::Boolean;
                return literal("false");
            case 'n':
                out.kind = JsonKind::Null;
                return literal("null");
            // Any other byte lands here, and number refuses it unless it is a minus sign or a
            // digit.
            default:
                out.kind = JsonKind::Number;
                return number(out.text);
        }
    }

    bool object(JsonValue& out, std::size_t depth) {
        // The outermost container arrives with depth 1, so 1000 nested levels pass and the next is
        // refused before it recurses further.
        if (depth > kMaxJsonDepth) return false;
        out.kind = JsonKind::Object;
        ++pos_;
        skip_blanks();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_blanks();
            std::string key;
            // string skips its first byte unchecked, so the quote is tested here. This also
            // refuses a trailing comma, as in {"a":1,}.
            if (pos_ >= s_.size() || s_[pos_] != '"' || !string(key)) return false;
            skip_blanks();
            if (pos_ >= s_.size() || s_[pos_] != ':') return false;
            ++pos_;
            JsonValue member;
            if (!value(member, depth)) return false;
            out.members.emplace_back(std::move(key), std::move(member));
            skip_blanks();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (s_[pos_++] != ',') return false;
        }
    }

    bool array(JsonValue& out, std::size_t depth) {
        if (depth > kMaxJsonDepth) return false;
        out.kind = JsonKind::Array;
        ++pos_;
        skip_blanks();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            JsonValue item;
            // After a comma a value is required: in "[1,]" the closing bracket reaches number and
            // fails.
            if (!value(item, depth)) return false;
            out.items.push_back(std::move(item));
            skip_blanks();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (s_[pos_++] != ',') return false;
        }
    }

    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    // Checks the form without converting, so a large or long number neither overflows nor loses
    // digits. A leading zero ends the whole part: "01" reads as 0, and the caller then refuses the
    // 1 it finds next.
    bool number(std::string& out) {
        const std::size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (!digits()) return false;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digits()) return false;
        }
        out = std::string(s_.substr(start, pos_ - start));
        return true;
    }

    bool hex4(std::uint32_t& out) {
        // The subtraction cannot wrap, because pos_ stays at or below the size.
        if (s_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit_value(s_[pos_++]);
            if (digit < 0) return false;
            out = out * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // \uXXXX, with a surrogate pair read as one code point; \u0000 and lone surrogates are
    // refused, as jsonb refuses them.
    bool unicode_escape(std::string& out) {
        std::uint32_t cp = 0;
        if (!hex4(cp) || cp == 0) return false;
        if (cp >= 0xdc00 && cp <= 0xdfff) return false;
        if (cp >= 0xd800 && cp <= 0xdbff) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
        return true;
    }

    // Entered with the backslash already consumed; appends the decoded character, and an unknown
    // letter fails the parse.
    bool escape(std::string& out) {
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_++];
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                return unicode_escape(out);
            default:
                return false;
        }
    }

    // Entered on the opening quote and leaves the cursor past the closing one. It appends to out,
    // so out must start empty.
    bool string(std::string& out) {
        ++pos_;
        while (pos_ < s_.size()) {
            // Unsigned, since UTF-8 bytes from 0x80 up would be negative where char is signed and
            // would fail the control character test below.
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++pos_;
                if (!escape(out)) return false;
            } else {
                out += static_cast<char>(c);
                ++pos_;
            }
        }
        return false;
    }

    std::string_view s_;
    // Never passes s_.size(); literal and hex4 rely on that.
    std::size_t pos_ = 0;
};

// The indent that writes one line with a blank after each comma and colon.
constexpr int kSpacedLine = -1;

// indent picks the layout: 0 is compact, kSpacedLine stays on one line with blanks, and a positive
// value is the blanks per level. {"a":[1,2]} stays as it is with 0 and becomes {"a": [1, 2]} with
// kSpacedLine.
void write(const JsonValue& v, std::string& out, int indent, int depth) {
    const auto newline = [&](int level) {
        // Also keeps the negative kSpacedLine from the cast below, where it would become a huge
        // count.
        if (indent <= 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    switch (v.kind) {
        case JsonKind::Null:
            out += "null";
            return;
        case JsonKind::Boolean:
            out += v.boolean ? "true" : "false";
            return;
        case JsonKind::Number:
        // A Verbatim is copied byte for byte, so its own layout stays even in indented output.
        case JsonKind::Verbatim:
            out += v.text;
            return;
        case JsonKind::String:
            out += json_quote(v.text);
            return;
        case JsonKind::Array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i != 0) out += indent == kSpacedLine ? ", " : ",";
                newline(depth + 1);
                write(v.items[i], out, indent, depth + 1);
            }
            // An empty array gets no line break and stays [] when indented.
            if (!v.items.empty()) newline(depth);
            out += ']';
            return;
        case JsonKind::Object:
            out += '{';
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                if (i != 0) out += indent == kSpacedLine ? ", " : ",";
                newline(depth + 1);
                out += json_quote(v.members[i].first);
                out += indent == 0 ? ":" : ": ";
                write(v.members[i].second, out, indent, depth + 1);
            }
            if (!v.members.empty()) newline(depth);
            out += '}';
            return;
    }
}

}  // namespace

// The tree owns its strings, so text need not outlive the call, though source_at and source_size
// only have meaning against it.
Result<JsonValue> parse_json(std::string_view text) { return Parser(text).parse_document(); }

std::string write_json(const JsonValue& value) {
    std::string out;
    write(value, out, 0, 0);
    return out;
}

std::string write_jsonb(const JsonValue& value) {
    std::string out;
    write(value, out, kSpacedLine, 0);
    return out;
}

// With indent 4, [1] takes three lines: the bracket, the 1 after four blanks, and the closing
// bracket.
std::string write_json_pretty(const JsonValue& value) {
    std::string out;
    write(value, out, 4, 0);
    return out;
}

std::string_view json_kind_name(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null:
            return "null";
        case JsonKind::Boolean:
            return "boolean";
        case JsonKind::Number:
            return "number";
        case JsonKind::String:
            return "string";
        case JsonKind::Array:
            return "array";
        case JsonKind::Object:
        case JsonKind::Verbatim:
            return "object";
    }
    // Reached only by a value outside the enumerators, as the switch returns for each of them.
    return "null";
}

}  // namespace kivdb::fn
