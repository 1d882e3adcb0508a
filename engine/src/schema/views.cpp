// CREATE [OR REPLACE] VIEW and DROP VIEW: named query texts in the Engine's view catalog.
#include <optional>
#include <string>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "schema/bound_declarations.h"
#include "schema/object_links.h"
#include "schema/relog_writers.h"
#include "schema/schema_handlers.h"
#include "schema/view_catalog.h"
#include "schema/view_dependencies.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

struct CreateViewStatement {
    std::string name;  // lower-cased, schema prefix cut off
    std::string query;
    bool or_replace = false;
};

std::size_t skip_white_space(std::string_view text, std::size_t i) {
    while (i < text.size() && whitespace_length_at(text, i) > 0) i += whitespace_length_at(text, i);
    return i;
}

// End of the view name that starts at `i`: white space outside double quotes ends it.
std::size_t word_end(std::string_view text, std::size_t i) {
    return i + name_until(text, i, {}).size();
}

Result<CreateViewStatement> parse_create_view(std::string_view text) {
    CreateViewStatement stmt;
    const std::string upper = to_upper_ascii(text);
    std::size_t i = 11;  // "CREATE VIEW"
    if (upper.size() > 21 && starts_with(upper, "CREATE OR REPLACE VIEW")) {
        i = 22;
        stmt.or_replace = true;
    }
    i = skip_white_space(text, std::min(i, text.size()));
    const std::size_t end = word_end(text, i);
    if (end == i) return Error{"CREATE VIEW: missing view name"};
    stmt.name = view_key(text.substr(i, end - i));
    i = skip_white_space(text, end);
    // "AS" may end the text: that is a view with no query rather than one without AS.
    const std::string_view rest = text.substr(i);
    if (!istarts_with_ascii(rest, "AS ") && !iequals_ascii(rest, "AS")) {
        return Error{"CREATE VIEW: missing AS keyword"};
    }
    stmt.query = std::string(unwrap_view_query(tidy_statement(rest.substr(2))));
    if (stmt.query.empty()) return Error{"CREATE VIEW: missing SELECT query"};
    return stmt;
}

QueryResult invalid_query(std::string_view reason) {
    return QueryResult::error("CREATE VIEW: invalid query — " + std::string(reason));
}

// Runs the query once with the new definition in place, so that a query reaching the view
// itself (directly or through other views) fails now instead of on every later use. The
// earlier definition comes back when the run fails.
QueryResult test_run(Engine& engine, const CreateViewStatement& stmt) {
    std::optional<ViewDef> earlier;
    if (const ViewDef* old = engine.views.find(stmt.name)) earlier = *old;
    engine.views.define(stmt.name, stmt.query, std::nullopt);
    const QueryResult run = run_nested_statement(engine, stmt.query);
    std::optional<std::string> twice;
    if (run.ok) {
        std::vector<std::string> names;
        for (const ResultColumn& column : run.columns) names.push_back(column.name);
        twice = repeated_name(names);
        if (!twice) return QueryResult::command("CREATE VIEW");
    }
    if (earlier) {
        engine.views.views[stmt.name] = std::move(*earlier);
    } else {
        engine.views.views.erase(stmt.name);
    }
    if (twice) return QueryResult::error(repeated_column_message(*twice));
    return invalid_query(run.message);
}

}  // namespace

QueryResult create_view(Engine& engine, std::string_view text) {
    auto stmt = parse_create_view(text);
    if (!stmt) return QueryResult::error(stmt.error());
    stmt->query = bound_view_query(engine.store(), stmt->query);
    // A replayed definition was accepted once. Its query names tables that are looked up when
    // the view is read, in whichever database is current then; replay may run it in another
    // one (the checkpoint re-logs views in the default database), so it is not run again.
    if (engine.replaying_log) {
        engine.views.define(stmt->name, stmt->query, simple_view_base_table(stmt->query));
        return QueryResult::command("CREATE VIEW");
    }
    if (find_table_index(engine.store(), stmt->name)) {
        return QueryResult::error("'" + stmt->name + "' is already a table");
    }
    if (!stmt->or_replace && engine.views.find(stmt->name) != nullptr) {
        return QueryResult::error("View '" + stmt->name + "' already exists");
    }
    if (Status query = check_view_query(stmt->query); !query) return invalid_query(query.error());
    QueryResult ran = test_run(engine, *stmt);
    if (!ran.ok) return ran;
    engine.views.define(stmt->name, stmt->query, simple_view_base_table(stmt->query));
    return ran;
}

QueryResult drop_view(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    std::size_t start = 0;
    if (upper.size() >= 20 && starts_with(upper, "DROP VIEW IF EXISTS ")) {
        start = 20;
    } else if (starts_with(upper, "DROP VIEW ")) {
        start = 10;
    } else {
        return QueryResult::error("Bad DROP VIEW syntax");
    }
    const std::string_view rest = tidy_statement(text.substr(start));
    const std::string name = view_key(rest.substr(0, word_end(rest, 0)));
    const bool if_exists = contains(upper, "IF EXISTS");
    if (engine.views.find(name) == nullptr) {
        if (if_exists) return QueryResult::command("DROP VIEW");
        return QueryResult::error("View '" + name + "' does not exist");
    }
    // A view another view reads stays unless CASCADE takes its readers with it.
    const std::vector<DependentView> readers = views_depending_on(engine, name, "view");
    if (!find_word(upper, "CASCADE")) {
        if (!readers.empty() && !engine.replaying_log)
            return dependents_refusal("view " + name, readers);
    } else {
        drop_dependent_views(engine, readers);
    }
    engine.views.views.erase(name);
    forget_comments(engine, read_qualified_name(name).name);
    return QueryResult::command("DROP VIEW");
}

}  // namespace kivdb
