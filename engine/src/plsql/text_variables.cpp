// The text types of declared variables, kept as marks beside them.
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

// The mark of a text variable: a name no code can write (a blank never continues a name), so it
// is found, hidden and dropped with the variable's scope.
std::string text_mark(std::string_view name) { return std::string(name) + " text"; }

}  // namespace

void declare_typed(PlEnvironment& variables, std::string_view name, std::string_view upper_type,
                   PlValue value) {
    variables.declare(name, std::move(value));
    const bool text = is_text_type_name(trim(upper_type));
    // A declaration of another type in the same scope hides the outer mark too.
    if (text || is_text_variable(variables, name)) {
        variables.declare(text_mark(name), PlValue::boolean(text));
    }
}

bool is_text_variable(const PlEnvironment& variables, std::string_view name) {
    const PlValue* mark = variables.find(text_mark(name));
    return mark != nullptr && mark->truthy();
}

}  // namespace kivdb
