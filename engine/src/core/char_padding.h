// CHAR(n) values: PostgreSQL stores and shows them blank-padded to n, and the padding carries no
// meaning (it is dropped in comparisons and where a CHAR is used as a text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivdb {

// The text blank-padded to n characters; a longer one is kept as it is (its length is the
// caller's to check).
std::string blank_padded(std::string_view text, std::size_t n);

// The text without its trailing blanks.
std::string_view without_blank_padding(std::string_view text);

}  // namespace kivdb
