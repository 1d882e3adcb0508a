// Re-log writers of stored procedural code.
#include "plsql/plsql_relog.h"

#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// The definition as CREATE OR REPLACE, so that replaying it over an existing one succeeds.
std::string replacing(const std::string& source) {
    if (istarts_with_ascii(source, "CREATE OR REPLACE ") || !istarts_with_ascii(source, "CREATE "))
        return source;
    return "CREATE OR REPLACE " + source.substr(7);
}

}  // namespace

void relog_procedural_code(const Engine& engine, std::vector<std::string>& texts) {
    const PlCatalog& catalog = engine.plsql;
    for (const auto& [name, routine] : catalog.routines) texts.push_back(replacing(routine->source));
    for (const auto& [name, package] : catalog.packages) texts.push_back(replacing(package.spec_source));
    for (const auto& [name, package] : catalog.packages) {
        if (!package.body_source.empty()) texts.push_back(replacing(package.body_source));
    }
    for (const auto& [name, type] : catalog.types) texts.push_back(replacing(type.source));
    // Compound triggers have no OR REPLACE form; replay replaces one of the same name.
    for (const auto& [name, trigger] : catalog.compound_triggers) texts.push_back(trigger.source);
}

}  // namespace kivdb
