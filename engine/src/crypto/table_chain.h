// The insert chain of immutable tables: each accepted INSERT's text is bound to the one
// before it by SHA-256, so the sequence of INSERTs a table took cannot be rewritten unseen.
#pragma once

#include <string_view>

namespace kivdb {

class Engine;

// Extends the chain of `table` (case-insensitive) with the statement text: the link is the
// SHA-256 hex of the previous link (sixteen "0" for the first) followed by the text.
void append_table_chain_hash(Engine& engine, std::string_view table, std::string_view insert_text);

}  // namespace kivdb
