// The insert chain of immutable tables.
#include "crypto/table_chain.h"

#include <string>

#include "core/text_util.h"
#include "crypto/sha256.h"
#include "state/engine.h"

namespace kivdb {

// Adds one link to a table's chain, which the map lookup creates empty on first use; the previous
// link is copied before the text is appended, so stored links stay unchanged.
void append_table_chain_hash(Engine& engine, std::string_view table, std::string_view insert_text) {
    std::vector<std::string>& links = engine.table_chains[to_lower_ascii(table)];
    std::string message = links.empty() ? std::string(16, '0') : links.back();
    message.append(insert_text);
    links.push_back(sha256_hex(message));
}

}  // namespace kivdb
