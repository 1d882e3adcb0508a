// A check of every table's key structures against its rows, for tests that drive statements
// which fail or roll back: after each, every key structure must equal a scan of its table.
#pragma once

#include <optional>
#include <string>

namespace kivdb {

class Engine;

// The first table whose live rows share a PRIMARY KEY or UNIQUE key, or one of whose live rows
// its key structures do not find by its own key, in words; nothing when every key finds its
// row. A structure that is stale is checked as its rebuild would be; the engine is not changed.
std::optional<std::string> key_structure_mismatch(const Engine& engine);

}  // namespace kivdb
