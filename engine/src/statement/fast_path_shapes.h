// The statement shapes the single-row fast paths take, recognised on the raw text.
//
// Every shape is tested on F: the raw text without surrounding white space and trailing ';'.
// F must hold no CR or LF, no quote of any kind, no comment opener and no "::" or "$": with no
// literal or comment in the text, nothing a recogniser matches can sit inside one. Names are
// bare ASCII identifiers (no schema, no quoting); keywords compare ASCII case-insensitively;
// white space is blank, TAB or FF; key values and deltas are signed 64-bit decimal integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kivdb {

// F, or nothing when the text holds something the shapes never take.
std::optional<std::string_view> fast_path_text(std::string_view raw);

// SELECT column FROM table WHERE key_column = key
struct PointSelectShape {
    std::string_view column;
    std::string_view table;
    std::string_view key_column;
    std::int64_t key = 0;
};
std::optional<PointSelectShape> match_point_select(std::string_view f);

// UPDATE table SET column = column (+|-) [-]digits WHERE key_column = key
struct PointUpdateShape {
    std::string_view table;
    std::string_view column;
    std::int64_t delta = 0;
    std::string_view key_column;
    std::int64_t key = 0;
};
std::optional<PointUpdateShape> match_point_update(std::string_view f);

// INSERT INTO table VALUES (v1, ..., vn): no column list, at most 32 values, each a run of
// bytes without ',' or parentheses; nothing after the ')'.
struct LiteralInsertShape {
    std::string_view table;
    std::vector<std::string_view> values;
};
std::optional<LiteralInsertShape> match_literal_insert(std::string_view f);

}  // namespace kivdb
