// Re-log writers of stored procedural code.
#include "plsql/plsql_relog.h"

#include "state/engine.h"

namespace kivdb {

// Each definition goes back as it was written: replay after a checkpoint starts from an engine
// that holds no procedural code, and the catalog views show the text a client sent (rewritten
// as CREATE OR REPLACE, DBA_SOURCE and pg_proc changed over every checkpoint).
void relog_procedural_code(const Engine& engine, std::vector<std::string>& texts) {
    const PlCatalog& catalog = engine.plsql;
    for (const auto& [name, routine] : catalog.routines) texts.push_back(routine->source);
    for (const auto& [name, package] : catalog.packages) texts.push_back(package.spec_source);
    for (const auto& [name, package] : catalog.packages) {
        if (!package.body_source.empty()) texts.push_back(package.body_source);
    }
    for (const auto& [name, type] : catalog.types) texts.push_back(type.source);
    for (const auto& [name, trigger] : catalog.compound_triggers) texts.push_back(trigger.source);
}

}  // namespace kivdb
