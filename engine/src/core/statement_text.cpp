// Text helpers of the statement entry: tidying statement texts.
#include "core/statement_text.h"

#include "core/text_util.h"

namespace kivdb {

std::string_view strip_trailing_semicolons(std::string_view text) {
    while (!text.empty() && text.back() == ';') text.remove_suffix(1);
    return text;
}

std::string_view tidy_statement(std::string_view text) {
    return trim(strip_trailing_semicolons(trim(text)));
}

}  // namespace kivdb
