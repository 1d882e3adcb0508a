// Reading and writing array texts.
#include "expr/functions/array_text.h"

#include <algorithm>

#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/arg_readers.h"
#include "expr/value_text.h"

namespace kivdb::fn {

std::optional<std::vector<std::string>> array_elements(std::string_view value) {
    value = trim(value);
    if (value.size() < 2 || value.front() != '{' || value.back() != '}') return std::nullopt;
    std::vector<std::string> out;
    const std::string_view inner = value.substr(1, value.size() - 2);
    if (trim(inner).empty()) return out;
    // In an array's text the word NULL is a NULL element.
    for (const auto piece : split_top_level_commas(inner)) {
        const std::string_view element = trim(piece);
        if (element == "\"\"") {
            out.emplace_back();  // the empty text, written quoted
            continue;
        }
        out.emplace_back(iequals_ascii(element, "NULL") ? kNullText : element);
    }
    return out;
}

std::optional<std::vector<std::string>> array_or_vector_elements(std::string_view value) {
    if (auto elements = array_elements(value)) return elements;
    value = trim(value);
    // An empty vector (the proargtypes of a function without arguments) is an empty text.
    if (value.find_first_not_of("0123456789- ") != std::string_view::npos) return std::nullopt;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t end = std::min(value.find(' ', at), value.size());
        if (end > at) out.emplace_back(value.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string array_text(const std::vector<std::string>& elements) {
    std::string out = "{";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        // An empty element is written "", as PostgreSQL writes it, so that it reads back.
        if (elements[i].empty()) {
            out += "\"\"";
            continue;
        }
        out += is_null_text(elements[i]) ? std::string_view("NULL") : elements[i];
    }
    return out + "}";
}

ArrayArg array_arg(const CallArgs& args, std::string_view piece) {
    piece = trim(piece);
    if (istarts_with_ascii(piece, "ARRAY[") && piece.ends_with(']')) {
        std::vector<std::string> elements;
        for (const auto item : split_arguments(piece.substr(6, piece.size() - 7))) {
            // ARRAY[[1, 2], [3, 4]]: an inner [...] is a sub-array, one row of the next dimension.
            std::string v = item.starts_with('[')
                                ? array_arg(args, "ARRAY" + std::string(item)).value
                                : eval_piece(args, item);
            if (is_error_text(v)) return {std::nullopt, v};
            elements.push_back(std::move(v));
        }
        return {elements, array_text(elements)};
    }
    std::string v = eval_piece(args, piece);
    return {array_elements(v), v};
}

}  // namespace kivdb::fn
