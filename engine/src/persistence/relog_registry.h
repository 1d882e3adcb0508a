// The one registry of re-log writers: each kind of catalog record that the checkpoint does not
// hold adds a writer here, so a checkpoint re-logs it into the new segment.
#pragma once

#include <string>
#include <vector>

namespace kivdb {

class Engine;

// Appends one statement text per record of its kind that re-creates the record on replay
// (for example "CREATE OR REPLACE VIEW v AS ..."), in an order in which replay succeeds. The
// writers are listed in the order their texts are replayed: a kind after the kinds it uses.
using RelogWriter = void (*)(const Engine& engine, std::vector<std::string>& texts);

// The texts of a single database: every writer's, in registry order, for the current one.
// Reads the engine and never changes it.
std::vector<std::string> relog_schema_objects(const Engine& engine);

// For every database, in re-log order (the default one first, where replay starts): "USE name"
// unless it is the first, then its own records and the shared records whose home it is, each
// in the context replay needs; the records that belong to no database are written in the first
// turn only. "USE current" ends the texts when another database's turn came last. Each
// database is made current in turn while its texts are written, and the current one is
// current again on return; nothing else changes.
std::vector<std::string> relog_every_database(Engine& engine);

}  // namespace kivdb
