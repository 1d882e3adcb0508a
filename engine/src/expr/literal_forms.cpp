// Typed literals.
#include "expr/literal_forms.h"

#include <array>

#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb::expr {

namespace {

// INTERVAL '…' is read by the interval functions, which keep the interval form.
constexpr std::array<std::string_view, 12> kLiteralTypes = {"DATE",
                                                            "TIMESTAMP",
                                                            "TIMESTAMPTZ",
                                                            "TIMESTAMP WITHOUT TIME ZONE",
                                                            "TIMESTAMP WITH TIME ZONE",
                                                            "NUMERIC",
                                                            "DECIMAL",
                                                            "INTEGER",
                                                            "BIGINT",
                                                            "BOOLEAN",
                                                            "TEXT",
                                                            "TIME"};

bool ends_type_name(std::string_view upper, std::string_view type) {
    if (!upper.ends_with(type)) return false;
    const std::size_t start = upper.size() - type.size();
    return start == 0 || !(is_ascii_alpha(upper[start - 1]) || is_ascii_digit(upper[start - 1]) ||
                           upper[start - 1] == '_' || upper[start - 1] == '.');
}

}  // namespace

std::optional<std::size_t> typed_literal_type_start(std::string_view before) {
    const std::string upper = to_upper_ascii(trim_end(before));
    std::optional<std::size_t> start;
    const auto consider = [&](std::string_view type) {
        if (!ends_type_name(upper, type)) return;
        const std::size_t at = upper.size() - type.size();
        if (!start || at < *start) start = at;
    };
    for (const std::string_view type : kLiteralTypes) consider(type);
    consider("INTERVAL");
    return start;
}

std::optional<std::string> typed_literal_as_cast(std::string_view text) {
    const std::size_t quote = text.find('\'');
    if (quote == std::string_view::npos || quote == 0) return std::nullopt;
    const std::string_view literal = text.substr(quote);
    if (!read_quoted_literal(literal)) return std::nullopt;
    std::string name;
    for (const char c : trim(text.substr(0, quote))) {
        if (is_ascii_alpha(c)) {
            name.push_back(ascii_upper(c));
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (!name.empty() && name.back() != ' ') name.push_back(' ');
        } else {
            return std::nullopt;
        }
    }
    for (std::string_view type : kLiteralTypes) {
        if (name == type) return std::string(literal) + "::" + name;
    }
    return std::nullopt;
}

}  // namespace kivdb::expr
