// The reader of one named argument of a package call.
#include "compat/named_arguments.h"

#include "core/text_util.h"

namespace kivdb {

std::optional<std::string> named_arg_value(std::string_view statement, std::string_view name) {
    // ASCII lower-casing keeps every byte where it was, so positions carry over to the text.
    const std::string lower = to_lower_ascii(statement);
    const std::string spaced = std::string(name) + " =>";
    std::size_t at = lower.find(spaced);
    if (at == std::string::npos) at = lower.find(std::string(name) + "=>");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t arrow = statement.find("=>", at + name.size());
    if (arrow == std::string_view::npos) return std::nullopt;
    const std::string_view value = trim_start(statement.substr(arrow + 2));
    if (value.starts_with('\'')) {
        const std::size_t close = value.find('\'', 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(value.substr(1, close - 1));
    }
    const std::size_t end = value.find_first_of(",)");
    return std::string(trim(value.substr(0, end)));
}

}  // namespace kivdb
