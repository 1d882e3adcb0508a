// Reading and writing array texts.
#include "expr/functions/array_text.h"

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
    for (const auto piece : split_top_level_commas(inner))
        out.emplace_back(trim(piece));
    return out;
}

std::string array_text(const std::vector<std::string>& elements) {
    std::string out = "{";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        out += elements[i];
    }
    return out + "}";
}

ArrayArg array_arg(const CallArgs& args, std::string_view piece) {
    piece = trim(piece);
    if (istarts_with_ascii(piece, "ARRAY[") && piece.ends_with(']')) {
        std::vector<std::string> elements;
        for (const auto item : split_arguments(piece.substr(6, piece.size() - 7))) {
            std::string v = eval_piece(args, item);
            if (is_error_text(v)) return {std::nullopt, v};
            elements.push_back(std::move(v));
        }
        return {elements, array_text(elements)};
    }
    std::string v = eval_piece(args, piece);
    return {array_elements(v), v};
}

}  // namespace kivdb::fn
