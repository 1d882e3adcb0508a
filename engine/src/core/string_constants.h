// String constants beyond '…': escape strings E'…' and dollar-quoted bodies $tag$…$tag$.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

// The value of an escape string or a dollar-quoted body that spans the whole text; nullopt
// for any other text. In an escape string \n \t \r \b \f \\ \' \xHH, \ooo, \uXXXX and
// \UXXXXXXXX are read; another escaped byte stands for itself, and '' is one quote. An escape
// string fails on a malformed Unicode escape or when its bytes are not UTF-8 (a zero byte
// included), as PostgreSQL refuses them.
std::optional<Result<std::string>> read_string_constant(std::string_view text);

// The end (one past the closing delimiter) of the escape string or dollar-quoted body that
// starts at `pos`; nullopt when none starts there or it is never closed.
std::optional<std::size_t> string_constant_end(std::string_view text, std::size_t pos);

}  // namespace kivdb
