// The one reader of JSON request bodies.
#include "door/json_body.h"

#include <cstdint>
#include <utility>

#include "expr/functions/unicode_text.h"

namespace qorkiv {

namespace {

// The escapes that stand for one character: the letter after the backslash and the character.
constexpr std::pair<char, char> kSimpleEscapes[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},
                                                    {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                    {'r', '\r'}, {'t', '\t'}};

// Chosen from a value's first byte in JsonReader::value, and later used to decide whether a member
// is decoded or copied as written. Literal covers true, false and null alike.
enum class JsonKind : std::uint8_t { String, Number, Literal, Object, Array };

// One value's place in the body: [begin, end), and its kind.
struct JsonSpan {
    // Offsets into the body, so a span means something only beside the text it was read from. For
    // a string the span includes both quotes, which lets string() be called again at begin.
    std::size_t begin = 0;
    std::size_t end = 0;
    JsonKind kind = JsonKind::Literal;
};

struct JsonMember {
    std::string key;
    JsonSpan value;
};

// A recursive-descent reader over the body; every method returns the position after what it
// read, or the reason the body is not JSON.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // The top-level object's members in order, the whole text read.
    kivdb::Result<std::vector<JsonMember>> members() {
        // Blanks may surround the object, but nothing else may. The top-level object counts as
        // depth 1, and it is the only one given a vector to fill.
        std::size_t pos = skip_blanks(0);
        if (pos >= text_.size() || text_[pos] != '{') return fail("expected a JSON object", pos);
        std::vector<JsonMember> found;
        auto end = object(pos, 1, &found);
        if (!end) return kivdb::Error{end.error()};
        pos = skip_blanks(*end);
        if (pos != text_.size()) return fail("unexpected text after the object", pos);
        return found;
    }

    // The decoded string whose opening quote is at pos, and the position after its closing one.
    kivdb::Result<std::pair<std::string, std::size_t>> string(std::size_t pos) const {
        std::string out;
        ++pos;
        // Plain bytes are copied through one at a time and escapes are handed to escape(). Leaving
        // the loop means the text ended before a closing quote.
        while (pos < text_.size()) {
            const char c = text_[pos];
            if (c == '"') return std::make_pair(std::move(out), pos + 1);
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there, compare below 0x20 and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in a string", pos);
            }
            if (c != '\\') {
                out.push_back(c);
                ++pos;
                continue;
            }
            // escape() appends the decoded character to out itself and returns the position after
            // the whole escape, which may be 2, 6 or 12 bytes from the backslash.
            auto next = escape(pos + 1, out);
            if (!next) return kivdb::Error{next.error()};
            pos = *next;
        }
        return fail("unterminated string", pos);
    }

    // The array whose bracket is at pos; its elements are collected when `elements` is given.
    kivdb::Result<std::size_t> array(std::size_t pos, int depth,
                                     std::vector<JsonSpan>* elements) const {
        // Tested before any element is read, so the recursion stops here: depth 64 is accepted and
        // 65 is refused.
        if (depth > kMaxJsonBodyDepth) return fail("nesting too deep", pos);
        pos = skip_blanks(pos + 1);
        // An empty array is accepted only at this point. After a comma the loop goes straight to
        // value(), so "[1,]" fails on the bracket with "unexpected character".
        if (pos < text_.size() && text_[pos] == ']') return pos + 1;
        while (true) {
            auto element = value(pos, depth);
            if (!element) return kivdb::Error{element.error()};
            if (elements != nullptr) elements->push_back(*element);
            // value() stops right after the element, so blanks before the comma or bracket are
            // skipped here; those before the next element are skipped by value().
            pos = skip_blanks(element->end);
            if (pos < text_.size() && text_[pos] == ']') return pos + 1;
            if (pos >= text_.size() || text_[pos] != ',') return fail("expected ',' or ']'", pos);
            ++pos;
        }
    }

  private:
    kivdb::Error fail(std::string_view what, std::size_t pos) const {
        return kivdb::Error{std::string(what) + " at byte " + std::to_string(pos)};
    }

    std::size_t skip_blanks(std::size_t pos) const {
        while (pos < text_.size() && (text_[pos] == ' ' || text_[pos] == '\t' ||
                                      text_[pos] == '\n' || text_[pos] == '\r')) {
            ++pos;
        }
        return pos;
    }

    // Reads exactly four hex digits in either case, with no sign or blanks allowed. For "00e9" the
    // value goes 0, 0, 14, then 14 * 16 + 9 = 233.
    std::optional<char32_t> hex4(std::size_t pos) const {
        if (pos + 4 > text_.size()) return std::nullopt;
        char32_t value = 0;
        for (std::size_t i = pos; i < pos + 4; ++i) {
            const char c = text_[i];
            int digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return std::nullopt;
            }
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    // A \uXXXX escape whose "u" is at pos; a high surrogate must be followed by an escaped low
    // one, and the pair is one character.
    kivdb::Result<std::size_t> unicode_escape(std::size_t pos, std::string& out) const {
        // pos is at the "u", so the digits begin one byte later and the escape ends at pos + 5.
        const std::optional<char32_t> unit = hex4(pos + 1);
        if (!unit) return fail("invalid \\u escape", pos);
        std::size_t next = pos + 5;
        char32_t cp = *unit;
        // A low surrogate is legal only as the second half of a pair, and that half is consumed
        // below, so meeting one here means it stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("unpaired low surrogate", pos);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The bounds test comes first so that both bytes exist before they are compared. hex4
            // then checks that the four digits fit in the text.
            const std::optional<char32_t> low =
                next + 1 < text_.size() && text_[next] == '\\' && text_[next + 1] == 'u'
                    ? hex4(next + 2)
                    : std::nullopt;
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                return fail("unpaired high surrogate", pos);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            // Steps over the second escape, six bytes from its backslash, so it is not read again
            // as a lone low surrogate.
            next += 6;
        }
        kivdb::fn::append_utf8(out, cp);
        return next;
    }

    // The escape whose letter is at pos.
    kivdb::Result<std::size_t> escape(std::size_t pos, std::string& out) const {
        if (pos >= text_.size()) return fail("unterminated string", pos);
        // Handled apart from the table because it has digits to read and may take in a second
        // escape.
        if (text_[pos] == 'u') return unicode_escape(pos, out);
        for (const auto& [letter, character] : kSimpleEscapes) {
            if (text_[pos] == letter) {
                out.push_back(character);
                return pos + 1;
            }
        }
        return fail("invalid escape", pos);
    }

    // Returns pos unchanged when no digit is there; number() compares the two positions to detect
    // an empty fraction or exponent.
    std::size_t digits(std::size_t pos) const {
        while (pos < text_.size() && text_[pos] >= '0' && text_[pos] <= '9') ++pos;
        return pos;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    kivdb::Result<std::size_t> number(std::size_t pos) const {
        const std::size_t start = pos;
        if (text_[pos] == '-') ++pos;
        if (pos >= text_.size() || text_[pos] < '0' || text_[pos] > '9') {
            return fail("invalid number", start);
        }
        // A leading zero ends the integer part. In "012" the number stops after "0", and the
        // enclosing object or array then refuses the "1" because it expects a comma or a closing
        // bracket.
        pos = text_[pos] == '0' ? pos + 1 : digits(pos);
        if (pos < text_.size() && text_[pos] == '.') {
            // Marks the first byte after the dot, so "1." is refused because digits() does not
            // move past it.
            const std::size_t fraction = ++pos;
            pos = digits(pos);
            if (pos == fraction) return fail("invalid number", start);
        }
        if (pos < text_.size() && (text_[pos] == 'e' || text_[pos] == 'E')) {
            ++pos;
            if (pos < text_.size() && (text_[pos] == '+' || text_[pos] == '-')) ++pos;
            const std::size_t exponent = pos;
            pos = digits(pos);
            if (pos == exponent) return fail("invalid number", start);
        }
        return pos;
    }

    // Matches a prefix only. For "truex" it returns the position of the "x", which the enclosing
    // object or array refuses. substr shortens itself at the end of the text, so a cut-off "tru"
    // simply does not match.
    kivdb::Result<std::size_t> literal(std::size_t pos) const {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(pos, word.size()) == word) return pos + word.size();
        }
        return fail("unexpected character", pos);
    }

    // Picks the reader from the first byte and records where the value starts and ends. It forms a
    // recursion with object() and array(), and depth is that of the container holding this value,
    // so a nested container gets depth + 1.
    kivdb::Result<JsonSpan> value(std::size_t pos, int depth) const {
        pos = skip_blanks(pos);
        if (pos >= text_.size()) return fail("unexpected end of body", pos);
        JsonSpan span{pos, pos, JsonKind::Literal};
        kivdb::Result<std::size_t> end = pos;
        switch (text_[pos]) {
            case '"': {
                // The decoded text is dropped: this pass only proves the string valid and finds
                // its end. json_string_member decodes it again from the span when it is wanted.
                auto decoded = string(pos);
                if (!decoded) return kivdb::Error{decoded.error()};
                end = decoded->second;
                span.kind = JsonKind::String;
                break;
            }
            case '{':
                // Nested members are checked but not collected, which is what keeps a key inside
                // an inner object from being taken for a top-level field.
                end = object(pos, depth + 1, nullptr);
                span.kind = JsonKind::Object;
                break;
            case '[':
                end = array(pos, depth + 1, nullptr);
                span.kind = JsonKind::Array;
                break;
            default:
                if (text_[pos] == '-' || (text_[pos] >= '0' && text_[pos] <= '9')) {
                    end = number(pos);
                    span.kind = JsonKind::Number;
                } else {
                    end = literal(pos);
                }
        }
        if (!end) return kivdb::Error{end.error()};
        span.end = *end;
        return span;
    }

    // The object whose brace is at pos; its members are collected when `found` is given.
    kivdb::Result<std::size_t> object(std::size_t pos, int depth,
                                      std::vector<JsonMember>* found) const {
        if (depth > kMaxJsonBodyDepth) return fail("nesting too deep", pos);
        pos = skip_blanks(pos + 1);
        // The only place where a brace may come without a member before it; after a comma the loop
        // demands a quote, so {"a":1,} is refused.
        if (pos < text_.size() && text_[pos] == '}') return pos + 1;
        while (true) {
            if (pos >= text_.size() || text_[pos] != '"')
                return fail("expected a member name", pos);
            auto key = string(pos);
            if (!key) return kivdb::Error{key.error()};
            pos = skip_blanks(key->second);
            if (pos >= text_.size() || text_[pos] != ':') return fail("expected ':'", pos);
            auto member = value(pos + 1, depth);
            if (!member) return kivdb::Error{member.error()};
            // Members are added in body order and repeats are kept, leaving the choice among
            // duplicates to find_member.
            if (found != nullptr) found->push_back({std::move(key->first), *member});
            pos = skip_blanks(member->end);
            if (pos < text_.size() && text_[pos] == '}') return pos + 1;
            if (pos >= text_.size() || text_[pos] != ',') return fail("expected ',' or '}'", pos);
            pos = skip_blanks(pos + 1);
        }
    }

    // A view, not a copy: the body must outlive the reader. The functions below use a temporary
    // reader within one call, and their results own their text.
    std::string_view text_;
};

// The first top-level member named `key`.
kivdb::Result<std::optional<JsonSpan>> find_member(std::string_view body, std::string_view key) {
    // The whole body is parsed before any key is compared, so a syntax error after the wanted
    // member still fails the lookup.
    auto members = JsonReader(body).members();
    if (!members) return kivdb::Error{members.error()};
    for (const JsonMember& member : *members) {
        if (member.key == key) return std::optional<JsonSpan>(member.value);
    }
    return std::optional<JsonSpan>();
}

}  // namespace

kivdb::Result<std::optional<std::string>> json_string_member(std::string_view body,
                                                             std::string_view key) {
    auto member = find_member(body, key);
    if (!member) return kivdb::Error{member.error()};
    // Two layers of absence: the Result fails when the body is not valid, while an empty optional
    // inside a good Result means there is no such member or it has another kind.
    if (!*member || (*member)->kind != JsonKind::String) return std::optional<std::string>();
    auto decoded = JsonReader(body).string((*member)->begin);
    if (!decoded) return kivdb::Error{decoded.error()};
    return std::optional<std::string>(std::move(decoded->first));
}

kivdb::Result<std::optional<std::string>> json_text_member(std::string_view body,
                                                           std::string_view key) {
    auto member = find_member(body, key);
    if (!member) return kivdb::Error{member.error()};
    // The number's own characters are returned, so "1.50" keeps its last zero and a long integer
    // loses no digits.
    if (*member && (*member)->kind == JsonKind::Number) {
        return std::optional<std::string>(
            body.substr((*member)->begin, (*member)->end - (*member)->begin));
    }
    // Strings, and members that are missing or of another kind, are settled by the stricter
    // function, which parses the body afresh.
    return json_string_member(body, key);
}

kivdb::Result<std::optional<std::string>> json_scalar_member(std::string_view body,
                                                             std::string_view key) {
    auto member = find_member(body, key);
    if (!member) return kivdb::Error{member.error()};
    // Takes only the kinds the next function would turn down; strings, numbers and missing members
    // go on to it. A null member therefore gives the text "null", while a missing one gives
    // nullopt.
    if (*member && (*member)->kind != JsonKind::String && (*member)->kind != JsonKind::Number) {
        return std::optional<std::string>(
            body.substr((*member)->begin, (*member)->end - (*member)->begin));
    }
    return json_text_member(body, key);
}

kivdb::Result<std::optional<std::vector<std::string>>> json_object_array_member(
    std::string_view body, std::string_view key) {
    auto member = find_member(body, key);
    if (!member) return kivdb::Error{member.error()};
    if (!*member || (*member)->kind != JsonKind::Array) {
        return std::optional<std::vector<std::string>>();
    }
    std::vector<JsonSpan> elements;
    // A second pass over the array, this time collecting its element spans. The full parse already
    // accepted this text with the array at depth 2, so starting again at 1 lets no deeper nesting
    // in.
    if (auto read = JsonReader(body).array((*member)->begin, 1, &elements); !read) {
        return kivdb::Error{read.error()};
    }
    std::vector<std::string> objects;
    for (const JsonSpan& element : elements) {
        if (element.kind == JsonKind::Object) {
            // The copy includes the braces, so each entry is a complete JSON object that can be
            // passed back to these functions as a body.
            objects.emplace_back(body.substr(element.begin, element.end - element.begin));
        }
    }
    return std::optional<std::vector<std::string>>(std::move(objects));
}

}  // namespace qorkiv
