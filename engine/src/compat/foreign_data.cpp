// Restore points, XA branches, foreign servers and tables, publications and subscriptions:
// recorded in memory only; DROP PUBLICATION removes its record. CREATE FOREIGN TABLE creates an
// ordinary table through CREATE TABLE, which is logged like any.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/leading_name.h"
#include "compat/xa_branches.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "persistence/utc_time.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

std::string restore_point_name(std::string_view text, std::size_t prefix) {
    return name_after(text, prefix).name;
}

// The record key of the branch named by T after `prefix` bytes, trimmed, single quotes removed
// at both ends, trailing ';' removed; the case is kept.
std::string xa_branch(std::string_view text, std::size_t prefix) {
    return xa_branch_key(
        strip_trailing_semicolons(unquote_argument(text.substr(std::min(prefix, text.size())))));
}

// The n-th word (counted from 0) of T, or `fallback` when there are fewer words.
std::string_view word_at(std::string_view text, std::size_t n, std::string_view fallback) {
    const std::vector<std::string_view> words = plain_words(text);
    return n < words.size() ? words[n] : fallback;
}

QueryResult set_branch_state(Engine& engine, std::string_view text, std::size_t prefix,
                             std::string_view state, std::string_view tag) {
    auto& objects = engine.features.compat_objects;
    if (auto branch = objects.find(xa_branch(text, prefix)); branch != objects.end()) {
        branch->second = state;
    }
    return QueryResult::command(std::string(tag));
}

QueryResult remove_branch(Engine& engine, std::string_view text, std::size_t prefix,
                          std::string_view tag) {
    engine.features.compat_objects.erase(xa_branch(text, prefix));
    return QueryResult::command(std::string(tag));
}

// Records "{kind}:{name}" with the third word of T as the name.
QueryResult record_named(Engine& engine, std::string_view text, std::string_view kind,
                         std::string_view tag) {
    const std::string name = to_lower_ascii(word_at(text, 2, "unknown"));
    engine.features.compat_objects[std::string(kind) + ":" + name] = std::string(text);
    return QueryResult::command(std::string(tag));
}

}  // namespace

QueryResult create_restore_point(Engine& engine, std::string_view text) {
    engine.features.restore_points.push_back({restore_point_name(text, 21), unix_now_seconds()});
    return QueryResult::command("CREATE RESTORE POINT");
}

QueryResult drop_restore_point(Engine& engine, std::string_view text) {
    const std::string name = restore_point_name(text, 19);
    // Dropping what is not there is an error, as a real database answers, never a success.
    if (std::erase_if(engine.features.restore_points,
                      [&](const RestorePoint& point) { return point.name == name; }) == 0) {
        return QueryResult::error("restore point \"" + name + "\" does not exist", "42704");
    }
    return QueryResult::command("DROP RESTORE POINT");
}

QueryResult xa_start(Engine& engine, std::string_view text) {
    engine.features.compat_objects[xa_branch(text, 9)] = "ACTIVE";
    return QueryResult::command("XA START");
}

QueryResult xa_end(Engine& engine, std::string_view text) {
    return set_branch_state(engine, text, 7, "IDLE", "XA END");
}

QueryResult xa_prepare(Engine& engine, std::string_view text) {
    return set_branch_state(engine, text, 11, "PREPARED", "XA PREPARE");
}

QueryResult xa_commit(Engine& engine, std::string_view text) {
    return remove_branch(engine, text, 10, "XA COMMIT");
}

QueryResult xa_rollback(Engine& engine, std::string_view text) {
    return remove_branch(engine, text, 12, "XA ROLLBACK");
}

QueryResult xa_recover(Engine& engine, std::string_view /*text*/) {
    std::vector<ResultRow> rows;
    for (auto& [xid, state] : xa_branches(engine))
        rows.push_back({std::move(xid), std::move(state)});
    return QueryResult::rowset({{"xid", 25, ValueType::Text}, {"state", 25, ValueType::Text}},
                               std::move(rows));
}

QueryResult create_user_mapping(Engine& engine, std::string_view text) {
    const std::size_t at = to_upper_ascii(text).find(" SERVER ");
    if (at == std::string::npos) return QueryResult::command("CREATE USER MAPPING");
    const std::string name =
        to_lower_ascii(strip_trailing_semicolons(first_word(trim_start(text.substr(at + 8)))));
    if (name.empty() || engine.features.compat_objects.contains("fdw_server:" + name)) {
        return QueryResult::command("CREATE USER MAPPING");
    }
    return QueryResult::error("server \"" + name + "\" does not exist", "42704");
}

QueryResult create_server(Engine& engine, std::string_view text) {
    const bool if_not_exists = iequals_ascii(word_at(text, 2, ""), "IF");
    const std::string name = to_lower_ascii(word_at(text, if_not_exists ? 5 : 2, "unknown"));
    engine.features.compat_objects["fdw_server:" + name] = std::string(text);
    return QueryResult::command("CREATE SERVER");
}

// The statement becomes CREATE TABLE and goes through the statement road, where it is logged.
// A table of the same name is never replaced: CREATE TABLE answers for it as always.
QueryResult create_foreign_table(Engine& engine, std::string_view text) {
    const std::size_t at = ifind_ascii(text, "FOREIGN TABLE");
    std::string inner(text);
    if (at != std::string_view::npos) inner.replace(at, 13, "TABLE");
    QueryResult result = run_nested_statement(engine, inner);
    if (!result.ok) return result;
    return QueryResult::command("CREATE FOREIGN TABLE");
}

QueryResult import_foreign_schema(Engine& /*engine*/, std::string_view /*text*/) {
    return QueryResult::command("IMPORT FOREIGN SCHEMA");
}

QueryResult create_publication(Engine& engine, std::string_view text) {
    return record_named(engine, text, "publication", "CREATE PUBLICATION");
}

// DROP PUBLICATION [IF EXISTS] name: the record goes, so the catalog stops listing it.
QueryResult drop_publication(Engine& engine, std::string_view text) {
    const bool if_exists = iequals_ascii(word_at(text, 2, ""), "IF");
    const std::string name =
        to_lower_ascii(strip_trailing_semicolons(word_at(text, if_exists ? 4 : 2, "")));
    engine.features.compat_objects.erase("publication:" + name);
    return QueryResult::command("DROP PUBLICATION");
}

QueryResult create_subscription(Engine& engine, std::string_view text) {
    return record_named(engine, text, "subscription", "CREATE SUBSCRIPTION");
}

QueryResult drop_subscription(Engine& /*engine*/, std::string_view /*text*/) {
    return QueryResult::command("DROP SUBSCRIPTION");
}

QueryResult alter_publication_or_subscription(Engine& /*engine*/, std::string_view /*text*/) {
    return QueryResult::command("ALTER");
}

}  // namespace kivdb
