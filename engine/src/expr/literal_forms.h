// Typed literals such as DATE '…' or NUMERIC '…'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb::expr {

// A typed literal (a type name, then one quoted literal) as the equivalent cast
// ("DATE '1999-12-31'" gives "'1999-12-31'::DATE"); nullopt for any other text.
std::optional<std::string> typed_literal_as_cast(std::string_view text);

}  // namespace kivdb::expr
