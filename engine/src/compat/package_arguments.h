// The arguments of a package call written as a statement, given by position or by name
// (name => value), read into the positions the call's handler uses.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

// One parameter a call accepts by name: the handler's argument position it fills, or
// kNotRead for a parameter accepted and ignored.
struct NamedParameter {
    static constexpr std::size_t kNotRead = static_cast<std::size_t>(-1);
    std::string_view name;  // lower case
    std::size_t position = kNotRead;
};

// The call's arguments by position. Without any "name =>", the text between the first '(' and
// the last ')' cut at every comma, each piece trimmed and stripped of single quotes (none
// without parentheses or between empty ones). With one, the pieces are cut at top-level commas
// outside quotes: leading positional pieces fill positions 0, 1, ... and each named piece, read
// with the scheduler's named-argument reader, fills its parameter's position; positions no
// piece fills are empty. Fails, naming `call`, on a name `parameters` lack, a name given twice,
// a named piece without a value, or a positional piece after a named one.
Result<std::vector<std::string>> package_arguments(std::string_view text, std::string_view call,
                                                   std::span<const NamedParameter> parameters);

}  // namespace kivdb
