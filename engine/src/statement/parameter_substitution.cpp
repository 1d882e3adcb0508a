// Positional parameters of a statement text and their replacement by values.
#include "statement/parameter_substitution.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "core/array_types.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

struct Placeholder {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last digit
    std::uint64_t number = 0;
};

// Offset just past the literal or name that opens at `open` with `quote`; a doubled quote stays
// inside. In an E'...' string a backslash also keeps the next byte inside.
std::size_t skip_quoted(std::string_view text, std::size_t open, char quote, bool escapes) {
    std::size_t i = open + 1;
    while (i < text.size()) {
        if (escapes && text[i] == '\\') {
            i += 2;
        } else if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;
            } else {
                return i + 1;
            }
        } else {
            ++i;
        }
    }
    return text.size();
}

std::size_t skip_line_comment(std::string_view text, std::size_t open) {
    const std::size_t newline = text.find('\n', open);
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

// A dollar-quoted body opening at `open` ($$ or $tag$): the offset past its closing tag (the
// end of the text when unclosed), or nullopt when no tag opens there.
std::optional<std::size_t> skip_dollar_quoted(std::string_view text, std::size_t open) {
    std::size_t i = open + 1;
    while (i < text.size() && is_word_byte(text[i])) ++i;
    if (i >= text.size() || text[i] != '$') return std::nullopt;
    const std::string_view tag = text.substr(open, i + 1 - open);
    const std::size_t close = text.find(tag, i + 1);
    return close == std::string_view::npos ? text.size() : close + tag.size();
}

bool continues_word(std::string_view text, std::size_t pos) {
    return pos > 0 && (is_word_byte(text[pos - 1]) || text[pos - 1] == '$');
}

std::uint64_t read_number(std::string_view digits) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t n = 0;
    for (char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (kMax - d) / 10) return kMax;
        n = n * 10 + d;
    }
    return n;
}

// Calls visit(placeholder) for each placeholder in text order until visit returns false.
template <typename Visit>
void for_each_placeholder(std::string_view text, Visit&& visit) {
    // A PREPARE's body numbers its own parameters, which its EXECUTE gives: none is the text's.
    if (starts_with_words(text, "PREPARE")) return;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\'') {
            const bool escapes =
                i > 0 && ascii_upper(text[i - 1]) == 'E' && !continues_word(text, i - 1);
            i = skip_quoted(text, i, '\'', escapes);
        } else if (c == '"') {
            i = skip_quoted(text, i, '"', false);
        } else if (c == '-' && next == '-') {
            i = skip_line_comment(text, i);
        } else if (c == '/' && next == '*') {
            i = block_comment_end(text, i);
        } else if (c == '$' && !continues_word(text, i) && is_ascii_digit(next)) {
            std::size_t end = i + 1;
            while (end < text.size() && is_ascii_digit(text[end])) ++end;
            if (!visit(Placeholder{i, end, read_number(text.substr(i + 1, end - i - 1))})) return;
            i = end;
        } else if (c == '$' && !continues_word(text, i)) {
            i = skip_dollar_quoted(text, i).value_or(i + 1);
        } else {
            ++i;
        }
    }
}

bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

// A value as a quoted string literal, its quotes doubled.
std::string quoted_parameter(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('\'');
    for (char c : value) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Whether a whole-number numeral lies within [low, high].
bool integer_within(std::string_view numeral, std::int64_t low, std::int64_t high) {
    if (numeral.starts_with('+')) numeral.remove_prefix(1);
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(numeral.data(), numeral.data() + numeral.size(), n);
    return error == std::errc{} && end == numeral.data() + numeral.size() && n >= low && n <= high;
}

using Limits32 = std::numeric_limits<std::int32_t>;
using Limits64 = std::numeric_limits<std::int64_t>;

// Whether a plain numeral, written bare, reads as the value `type` reads from its text: a bare
// whole number is an INTEGER (a BIGINT past 32 bits), one with a fraction a NUMERIC. For a type
// the statement only uses the parameter as, a number of a wider type or of another number
// class compares and stores alike.
bool reads_bare_as_used(std::string_view numeral, ValueType type) {
    switch (type) {
        case ValueType::Integer:
            return integer_within(numeral, Limits32::min(), Limits32::max());
        case ValueType::BigInt:
        case ValueType::Serial:
            return integer_within(numeral, Limits64::min(), Limits64::max());
        // A bare 2.5 is NUMERIC: one used as a double reads as one (round($1) rounds half to
        // even).
        case ValueType::Numeric:
            return true;
        default:
            return false;
    }
}

// The same for a declared type, which also types the expressions around the parameter: the
// bare numeral must be of the type itself.
bool reads_bare_as_declared(std::string_view numeral, ValueType type) {
    switch (type) {
        case ValueType::Integer:
            return integer_within(numeral, Limits32::min(), Limits32::max());
        case ValueType::BigInt:
            return !integer_within(numeral, Limits32::min(), Limits32::max()) &&
                   integer_within(numeral, Limits64::min(), Limits64::max());
        case ValueType::Numeric:
            return numeral.find('.') != std::string_view::npos;
        default:
            return false;
    }
}

std::string cast_name(const BoundType& type) {
    return type.name.empty() ? std::string(type_name(type.type)) : type.name;
}

std::string cast_parameter(std::string_view literal, const BoundType& type) {
    return "(" + std::string(literal) + "::" + cast_name(type) + ")";
}

// The SQL name of a type the engine keeps as another, which a cast must name for the value to
// keep its type: a name, an oid, and a blank-padded text of any length (CHAR alone would be
// char(1)). Empty for any other.
std::string_view own_type_name(std::int32_t oid) {
    constexpr std::pair<std::int32_t, std::string_view> kOwnNames[] = {
        {19, "name"}, {26, "oid"}, {1042, "bpchar"}};
    for (const auto& [listed, name] : kOwnNames) {
        if (listed == oid) return name;
    }
    return {};
}

// The SQL name of an array type by its element type.
std::string array_cast_name(std::int32_t element_oid) {
    if (const std::string_view own = own_type_name(element_oid); !own.empty()) {
        return std::string(own) + "[]";
    }
    const std::optional<ValueType> element = value_type_of_oid(element_oid);
    return element ? std::string(type_name(*element)) + "[]" : std::string();
}

// Whether a declared type name names an integer type.
bool is_integer_name(std::string_view type) {
    switch (parse_type_name(type)) {
        case ValueType::SmallInt:
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::Serial:
            return true;
        default:
            return false;
    }
}

// A count takes any integer type alike, so a whole number goes in bare there whatever its type.
bool is_row_count(std::string_view text, std::size_t begin) {
    return !row_count_clause(text, begin).empty();
}

}  // namespace

std::string_view row_count_clause(std::string_view text, std::size_t begin) {
    const std::string_view before = trim_end(text.substr(0, begin));
    for (const std::string_view word : {std::string_view("LIMIT"), std::string_view("OFFSET")}) {
        if (before.size() < word.size()) continue;
        const std::size_t at = before.size() - word.size();
        if (iequals_ascii(before.substr(at), word) && (at == 0 || !is_word_byte(before[at - 1]))) {
            return word;
        }
    }
    return {};
}

std::vector<PlaceholderSpan> find_placeholders(std::string_view text) {
    std::vector<PlaceholderSpan> found;
    for_each_placeholder(text, [&](const Placeholder& p) {
        found.push_back({p.begin, p.end, p.number});
        return true;
    });
    return found;
}

std::uint64_t highest_parameter(std::string_view text) {
    std::uint64_t highest = 0;
    for_each_placeholder(text, [&](const Placeholder& p) {
        highest = std::max(highest, p.number);
        return true;
    });
    return highest;
}

bool is_plain_numeral(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    return all_digits(whole) && all_digits(fraction) && !(whole.empty() && fraction.empty());
}

ParameterType declared_type_of_oid(std::int32_t oid) {
    if (const std::int32_t element = array_element_oid(oid); element != 0) {
        std::string name = array_cast_name(element);
        if (name.empty()) return std::nullopt;
        return BoundType{ValueType::Array, std::move(name), true};
    }
    const std::string_view own = own_type_name(oid);
    std::optional<ValueType> type = value_type_of_oid(oid);
    // A name has no value type of its own: it is kept as a text.
    if (!type && !own.empty()) type = ValueType::Text;
    if (!type || *type == ValueType::Array) return std::nullopt;
    return BoundType{*type, std::string(own), true};
}

BoundType used_type(ValueType type) { return BoundType{type, {}, false}; }

std::string render_parameter(const ParameterValue& value, const ParameterType& type) {
    const bool cast_all = type && type->declared;
    if (!value) return cast_all ? cast_parameter("NULL", *type) : "NULL";
    const bool numeral = is_plain_numeral(*value);
    if (!type) return numeral ? *value : quoted_parameter(*value);
    if (type->declared) {
        if (numeral && reads_bare_as_declared(*value, type->type)) return *value;
        return cast_parameter(quoted_parameter(*value), *type);
    }
    if (!numeral) return quoted_parameter(*value);
    if (reads_bare_as_used(*value, type->type)) return *value;
    if (is_text_type(type->type)) return quoted_parameter(*value);
    return cast_parameter(quoted_parameter(*value), *type);
}

std::string with_declared_types(std::string_view text, std::span<const std::string> names) {
    std::string out;
    std::size_t copied = 0;
    for_each_placeholder(text, [&](const Placeholder& p) {
        if (p.number == 0 || p.number > names.size()) return true;
        if (is_row_count(text, p.begin) && is_integer_name(names[p.number - 1])) return true;
        out.append(text.substr(copied, p.begin - copied));
        out += "(" + std::string(text.substr(p.begin, p.end - p.begin)) +
               "::" + names[p.number - 1] + ")";
        copied = p.end;
        return true;
    });
    out.append(text.substr(copied));
    return out;
}

Result<std::string> substitute_parameters(std::string_view text,
                                          std::span<const ParameterValue> values,
                                          std::span<const ParameterType> types) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::optional<std::uint64_t> missing;
    for_each_placeholder(text, [&](const Placeholder& p) {
        if (p.number == 0 || p.number > values.size()) {
            missing = p.number;
            return false;
        }
        out.append(text.substr(copied, p.begin - copied));
        const std::size_t at = p.number - 1;
        const ParameterValue& value = values[at];
        const ParameterType type = at < types.size() ? types[at] : std::nullopt;
        // A declared type that is no number stays stated, for the count to refuse it.
        const bool any_count = !type || !type->declared || is_numeric_type(type->type);
        const bool count = any_count && value && is_plain_numeral(*value) &&
                           value->find('.') == std::string::npos && is_row_count(text, p.begin);
        const std::string rendered = count ? *value : render_parameter(value, type);
        // "10-$1" with -5 must not become the comment "10--5".
        if (!out.empty() && out.back() == '-' && rendered.front() == '-') out.push_back(' ');
        out += rendered;
        copied = p.end;
        return true;
    });
    if (missing) {
        return Error{"there is no parameter $" + std::to_string(*missing)};
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kivdb
