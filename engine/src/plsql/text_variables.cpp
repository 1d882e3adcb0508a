// The text types of declared variables, read from the type each was declared with.
#include "plsql/text_variables.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/text_util.h"

namespace kivdb {
namespace {

// TEXT, VARCHAR(n), CHARACTER VARYING, CHAR(n), BPCHAR, NAME and Oracle's VARCHAR2: a type whose
// values are texts; an array of them is none.
bool is_text_type_name(std::string_view upper_type) {
    static constexpr std::string_view kNames[] = {"TEXT", "VARCHAR",   "VARCHAR2", "NVARCHAR2",
                                                  "CHAR", "CHARACTER", "BPCHAR",   "NAME"};
    const std::string_view base = upper_type.substr(0, upper_type.find_first_of(" ("));
    return upper_type.find('[') == std::string_view::npos &&
           std::find(std::begin(kNames), std::end(kNames), base) != std::end(kNames);
}

}  // namespace

void declare_typed(PlEnvironment& variables, std::string_view name, std::string_view upper_type,
                   PlValue value) {
    variables.declare(name, std::move(value));
    const std::string_view type = trim(upper_type);
    if (!type.empty()) variables.declare_type(name, std::string(type));
}

bool is_text_variable(const PlEnvironment& variables, std::string_view name) {
    const std::string* type = variables.declared_type(name);
    return type != nullptr && is_text_type_name(*type);
}

}  // namespace kivdb
