// LIKE patterns over Unicode scalar values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kivdb {

// SQL LIKE over Unicode scalar values: "%" any run, "_" one character, no escape character.
// With `fold`, both texts are lower-cased first.
bool like_match(std::string_view text, std::string_view pattern, bool fold);

}  // namespace kivdb
