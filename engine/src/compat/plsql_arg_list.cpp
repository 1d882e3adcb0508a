// The argument list of a package call, cut into named values.
#include "compat/plsql_arg_list.h"

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

std::string_view strip_all(std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
}

}  // namespace

std::map<std::string, std::string> parse_plsql_arg_list(std::string_view text) {
    std::map<std::string, std::string> arguments;
    if (trim(text).empty()) return arguments;
    std::size_t position = 0;
    for (std::string_view argument : split_top_level_commas(text)) {
        const std::string masked = mask_upper(argument);
        const std::size_t arrow = masked.find("=>");
        std::string name = arrow == std::string::npos
                               ? "arg" + std::to_string(position)
                               : to_lower_ascii(trim(argument.substr(0, arrow)));
        std::string_view value =
            trim(arrow == std::string::npos ? argument : argument.substr(arrow + 2));
        arguments[std::move(name)] = std::string(strip_all(strip_all(value, '\''), '"'));
        ++position;
    }
    return arguments;
}

}  // namespace kivdb
