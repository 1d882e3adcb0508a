// Query routing of SELECT statements to the V$ views, set operations and SELECT.
#include "statement/query_routing.h"

#include <optional>
#include <string_view>

#include "catalog_views/catalog_handlers.h"
#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/query_handlers.h"
#include "query/with_parse.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Fragments naming the V$ views; each also matches longer names (V$SQL matches V$SQL_PLAN).
constexpr std::string_view kVViewFragments[] = {
    "V$SESSION",      "V$PROCESS",  "V$SQL",        "V$LOCK",      "V$SYSSTAT",
    "V$SYSTEM_EVENT", "V$OSSTAT",   "V$SGA",        "V$PGASTAT",   "V$INSTANCE",
    "V$TABLESPACE",   "V$DATAFILE", "V$TEMPFILE",   "V$LOG",       "V$ARCHIVE_LOG",
    "V$FILESTAT",     "V$SEGMENT",  "V$PARAMETER",  "V$AWR",       "V$ACTIVE_SESSION",
    "V$WAIT_EVENT",   "V$TOP_SQL",  "V$ENCRYPTION", "V$ENCRYPTED", "V$DNA",
    "V$RAFT",         "V$CLUSTER",  "V$PDBS",       "V$IM_",       "V$DATAGUARD",
    "V$KIVGATE",      "V$RSRC",     "V$DATAPUMP",   "V$ASM",       "V$AQ_",
    "V$GRAPH",        "V$SHARD",    "V$RESOURCE"};

bool names_v_view(std::string_view keys) {
    if (!contains(keys, "V$")) return false;
    for (std::string_view fragment : kVViewFragments) {
        if (contains(keys, fragment)) return true;
    }
    return false;
}

// The grouping forms no handler builds: named in their refusal rather than misread as a call
// of a function named ROLLUP or CUBE.
std::optional<std::string_view> unbuilt_grouping_form(std::string_view keys) {
    const std::optional<std::size_t> group_by = find_word(keys, "GROUP BY");
    if (!group_by) return std::nullopt;
    static constexpr std::string_view kForms[] = {"ROLLUP", "CUBE", "GROUPING SETS"};
    for (std::string_view form : kForms) {
        for (auto at = find_word(keys, form, *group_by); at; at = find_word(keys, form, *at + 1)) {
            if (trim_start(keys.substr(*at + form.size())).starts_with('(')) return form;
        }
    }
    return std::nullopt;
}

}  // namespace

QueryResult route_select(Engine& engine, const Statement& s) {
    if (const std::optional<std::string_view> form = unbuilt_grouping_form(s.keys)) {
        return QueryResult::error(std::string(*form) + " is not supported", "0A000");
    }
    if (names_v_view(s.keys)) return query_v_view(engine, s.upper);
    if (const std::optional<SetOperation> operation = find_set_operation(s.text)) {
        return execute_set_operation(engine, s.text, *operation);
    }
    return execute_select(engine, s.text);
}

QueryResult route_parenthesised_query(Engine& engine, const Statement& s) {
    if (const std::optional<SetOperation> operation = find_set_operation(s.text)) {
        return execute_set_operation(engine, s.text, *operation);
    }
    const std::string_view text = strip_trailing_semicolons(trim(s.text));
    const auto inner = strip_outer_parens(text);
    if (!inner || find_matching_paren(text) != text.size() - 1 || !is_query_text(*inner)) {
        return unsupported_statement(s.text);
    }
    return run_nested_statement(engine, *inner);
}

}  // namespace kivdb
