// The one registry of re-log writers: each kind of catalog record that the checkpoint does not
// hold adds a writer here, so a checkpoint re-logs it into the new segment.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kivdb {

class Engine;

// Appends one statement text per record of its kind that re-creates the record on replay
// (for example "CREATE OR REPLACE VIEW v AS ..."), in an order in which replay succeeds.
using RelogWriter = void (*)(const Engine& engine, std::vector<std::string>& texts);

// The writers in the order their texts are replayed: a kind comes after the kinds it uses.
std::span<const RelogWriter> relog_writers();

// Every writer's texts, in registry order. Reads the engine and never changes it.
std::vector<std::string> relog_schema_objects(const Engine& engine);

// The writers of the records that name a table by position: they belong to one database.
std::span<const RelogWriter> positional_relog_writers();

// For every database: replay starts in the default database, then for each other database
// "USE name" and its positional records, then "USE current" and relog_schema_objects of the
// current database. Each database is made current in turn while its texts are written and the
// current one is current again on return; nothing else changes.
std::vector<std::string> relog_every_database(Engine& engine);

}  // namespace kivdb
