// The mark of SQL NULL among result cells and evaluator value texts.
#pragma once

#include <string_view>

namespace kivdb {

// The one in-band mark of SQL NULL in result cells and evaluator texts. Its first byte, 0xFF,
// never occurs in UTF-8, and every text that enters the engine is valid UTF-8 (the doors and
// COPY replace or refuse invalid bytes), so no stored or computed text can equal it: the text
// 'NULL' stays a text. Compare through is_null_cell; render it for people as the word NULL.
inline constexpr std::string_view kNullCell = "\xFF" "NULL";
inline bool is_null_cell(std::string_view cell) { return cell == kNullCell; }

}  // namespace kivdb
