// Vector and full-text index definitions: recorded by name, in memory only; no index structure is
// built (distances are computed as queries run, and the text match scans the table).
#include <string>

#include "compat/compat_handlers.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// CREATE VECTOR | FULLTEXT INDEX name ON table (columns), cut into its lower-cased pieces.
struct IndexDefinition {
    std::string name;
    std::string table;
    std::string columns;
};

Result<IndexDefinition> read_index_definition(std::string_view text, std::string_view kind) {
    const std::string upper = to_upper_ascii(text);
    const std::size_t index_at = upper.find("INDEX ");
    const std::string_view rest =
        trim(text.substr(index_at == std::string::npos ? 0 : index_at + 6));
    const std::size_t on = to_upper_ascii(rest).find(" ON ");
    if (on == std::string::npos) return Error{std::string(kind) + " INDEX: missing ON"};
    IndexDefinition definition;
    definition.name = to_lower_ascii(trim(rest.substr(0, on)));
    const std::string_view target = rest.substr(on + 4);
    const std::size_t open = target.find('(');
    const std::size_t close = target.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return Error{std::string(kind) + " INDEX: missing columns"};
    }
    definition.table = to_lower_ascii(trim(target.substr(0, open)));
    definition.columns = to_lower_ascii(trim(target.substr(open + 1, close - open - 1)));
    return definition;
}

std::string vector_method(std::string_view upper) {
    if (contains(upper, "USING HNSW")) return "HNSW";
    if (contains(upper, "USING IVF")) return "IVF";
    return "FLAT";
}

}  // namespace

QueryResult create_vector_index(Engine& engine, std::string_view text) {
    Result<IndexDefinition> definition = read_index_definition(text, "VECTOR");
    if (!definition) return QueryResult::error(definition.error());
    engine.features.vector_indexes.push_back(
        {std::move(definition->name), std::move(definition->table), std::move(definition->columns),
         vector_method(to_upper_ascii(text))});
    return QueryResult::command("CREATE VECTOR INDEX");
}

QueryResult create_fulltext_index(Engine& engine, std::string_view text) {
    Result<IndexDefinition> definition = read_index_definition(text, "FULLTEXT");
    if (!definition) return QueryResult::error(definition.error());
    engine.features.fulltext_indexes.push_back({std::move(definition->name),
                                                std::move(definition->table),
                                                std::move(definition->columns)});
    return QueryResult::command("CREATE INDEX");
}

// None need exist: a name that was never created answers the tag too.
QueryResult drop_vector_index(Engine& engine, std::string_view text) {
    const std::string name =
        to_lower_ascii(tidy_statement(text.substr(std::min<std::size_t>(18, text.size()))));
    std::erase_if(engine.features.vector_indexes,
                  [&](const VectorIndexDef& index) { return index.name == name; });
    return QueryResult::command("DROP VECTOR INDEX");
}

}  // namespace kivdb
