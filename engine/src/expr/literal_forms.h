// String constants beyond '…': escape strings E'…', dollar-quoted bodies $tag$…$tag$, and
// typed literals such as DATE '…' or NUMERIC '…'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb::expr {

// The value of an escape string or a dollar-quoted body that spans the whole text; nullopt
// for any other text. In an escape string \n \t \r \b \f \\ \' \xHH and \ooo are read; another
// escaped byte stands for itself, and '' is one quote.
std::optional<std::string> read_string_constant(std::string_view text);

// A typed literal (a type name, then one quoted literal) as the equivalent cast
// ("DATE '1999-12-31'" gives "'1999-12-31'::DATE"); nullopt for any other text.
std::optional<std::string> typed_literal_as_cast(std::string_view text);

}  // namespace kivdb::expr
