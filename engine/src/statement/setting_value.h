// The value a SET statement gives its setting.
#pragma once

#include <optional>
#include <string_view>

namespace kivdb {

// The text after "=" or "TO" in `rest` (what follows "SET name"), without surrounding blanks or
// trailing semicolons, and as written (a quoted value keeps its quotes); nothing when neither
// "=" nor "TO" follows.
std::optional<std::string_view> setting_value_after(std::string_view rest);

}  // namespace kivdb
