// Typed literals such as DATE '…' or NUMERIC '…'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb::expr {

// A typed literal (a type name, then one quoted literal) as the equivalent cast
// ("DATE '1999-12-31'" gives "'1999-12-31'::DATE"); nullopt for any other text.
std::optional<std::string> typed_literal_as_cast(std::string_view text);

// Where the type name of a typed literal starts when `before` is the text just before the
// literal's opening quote ("… DATE " gives the position of DATE); nullopt when no type name of
// a typed literal (INTERVAL among them) ends there.
std::optional<std::size_t> typed_literal_type_start(std::string_view before);

}  // namespace kivdb::expr
