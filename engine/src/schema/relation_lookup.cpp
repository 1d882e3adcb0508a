// Whether a relation a statement names exists.
#include "schema/relation_lookup.h"

#include <string>

#include "core/quoting.h"
#include "core/table_store.h"
#include "schema/serial_sequences.h"
#include "schema/view_catalog.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Resolves a name as a statement wrote it against tables, views, materialized views and sequences,
// and builds the refusal when nothing matches. Sequences are tried under their schema-qualified
// name first and then under the bare name, so sales.ids can also find a sequence kept as ids. The
// template serves both the const and the mutable lookup.
template <typename E>
auto* find_sequence_as_written(E& engine, std::string_view written) {
    const QualifiedName name = read_qualified_name(written);
    const std::string qualified = name.schema.empty() ? name.name : name.schema + "." + name.name;
    if (auto* found = find_sequence(engine.sequences, qualified)) return found;
    return find_sequence(engine.sequences, name.name);
}

// Only the name part is looked up; a schema in the written name is ignored here.
bool table_exists(const Engine& engine, std::string_view written) {
    return find_table_named(engine.store(), read_qualified_name(written).name).has_value();
}

}  // namespace

const SequenceDef* find_named_sequence(const Engine& engine, std::string_view written) {
    return find_sequence_as_written(engine, written);
}

SequenceDef* find_named_sequence(Engine& engine, std::string_view written) {
    return find_sequence_as_written(engine, written);
}

bool sequence_exists(const Engine& engine, std::string_view written) {
    // Kept sequences are tried first; the SERIAL lookup searches the table store by the bare name.
    return find_named_sequence(engine, written) != nullptr ||
           find_serial_sequence(engine.store(), read_qualified_name(written).name).has_value();
}

bool relation_exists(const Engine& engine, std::string_view written) {
    return table_exists(engine, written) || engine.views.find(view_key(written)) != nullptr ||
           engine.views.materialized.contains(view_key(written)) ||
           sequence_exists(engine, written);
}

std::optional<QueryResult> missing_relation(const Engine& engine, std::string_view written,
                                            bool tables_only) {
    // Tested before any lookup, so replay does not depend on the relation being present at that
    // moment.
    if (engine.replaying_log) return std::nullopt;
    const bool found =
        tables_only ? table_exists(engine, written) : relation_exists(engine, written);
    if (found) return std::nullopt;
    return QueryResult::error("relation \"" + std::string(written) + "\" does not exist", "42P01");
}

}  // namespace kivdb
