// Row-level security policies: a catalog of policies and switches (CREATE / DROP POLICY,
// ENABLE ROW LEVEL SECURITY, DBMS_RLS.ADD_POLICY / DROP_POLICY). Nothing filters rows by it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "compat/plsql_arg_list.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "schema/access_control.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Turns policy statements and DBMS_RLS calls into catalog records on the engine. Policies from
// both routes go into engine.access.rls_policies under the table's name, while rls_enabled_tables
// holds the per-table switch. ADD_POLICY sets that switch too and, when it names relevant columns,
// fills dbms_rls_policies under "object.policy". The CREATE and DROP POLICY parsers find keywords
// in a masked upper-case copy and cut the pieces from the original text, so offsets in the two
// must agree.
constexpr std::string_view kCreatePolicyHead = "CREATE POLICY ";
constexpr std::string_view kDropPolicyHead = "DROP POLICY ";
// Used when ADD_POLICY gives no statement_types.
constexpr std::string_view kAllStatementTypes = "SELECT,INSERT,UPDATE,DELETE";
constexpr std::string_view kPolicyCommands[] = {"ALL", "SELECT", "INSERT", "UPDATE", "DELETE"};

// The name and table stand beside the policy because create_policy moves the policy into the
// catalog and still needs both for its reply.
struct CreatePolicyStatement {
    std::string name;   // as written
    std::string table;  // lower-cased
    RlsPolicy policy;
};

// The first word of `text`, double quotes trimmed, lower-cased.
std::string first_name(std::string_view text) {
    const std::vector<std::string_view> words = split_words(text);
    return words.empty() ? std::string() : account_name(words.front());
}

// The clause text that starts after `keyword` at `at` and runs to the nearest of the other
// clauses that follow it (each an offset, or npos when absent).
std::string_view clause_text(std::string_view text, std::size_t at, std::string_view keyword,
                             std::initializer_list<std::size_t> others) {
    // In "CREATE POLICY p ON t TO bob USING (x)", " TO " is at 20 and " USING " at 27, so the role
    // clause runs from 24 to 27: "bob".
    const std::size_t begin = at + keyword.size();
    std::size_t end = text.size();
    for (std::size_t other : others) {
        // Clauses may come in any order; one that stands before `at` must not cut this one short.
        if (other != std::string::npos && other > at && other < end) end = other;
    }
    return trim(text.substr(begin, end - begin));
}

// The USING expression without its one enclosing pair of parentheses: "((a) = (b))" keeps
// "(a) = (b)".
std::string policy_expression(std::string_view using_text) {
    using_text = tidy_statement(using_text);
    // The outer pair goes only when it encloses the whole text, so "(a) = (b)" keeps its
    // parentheses.
    if (is_enclosed_in_parens(using_text)) {
        using_text = trim(using_text.substr(1, using_text.size() - 2));
    }
    return std::string(using_text);
}

Result<CreatePolicyStatement> parse_create_policy(std::string_view text) {
    const std::string masked = mask_upper(text);
    const std::size_t on = masked.find(" ON ");
    if (on == std::string::npos) return Error{"CREATE POLICY: missing ON"};
    // With the name left out, as in "CREATE POLICY ON t", " ON " matches at 13, on the last blank
    // of the 14-byte head. The unsigned length on - 14 below would then wrap around.
    if (on < kCreatePolicyHead.size()) return Error{"CREATE POLICY: missing policy name"};
    CreatePolicyStatement stmt;
    stmt.name =
        std::string(trim(text.substr(kCreatePolicyHead.size(), on - kCreatePolicyHead.size())));
    stmt.table = first_name(text.substr(on + 4));
    if (stmt.table.empty()) return Error{"CREATE POLICY: missing table name"};
    // The clause searches start at ON, so nothing in the policy name is taken for a clause. WITH
    // CHECK is located only to mark where the other clauses end.
    const std::size_t to = masked.find(" TO ", on);
    const std::size_t using_at = masked.find(" USING ", on);
    const std::size_t check = masked.find(" WITH CHECK ", on);
    stmt.policy.name = stmt.name;
    const std::size_t for_at = masked.find(" FOR ", on);
    // npos is the largest offset, so absent clauses do not affect the minimum. A FOR behind USING,
    // as in substring(x FOR 3), belongs to the expression and is not read as the command.
    if (for_at != std::string::npos && for_at < std::min({to, using_at, check})) {
        const std::string command = to_upper_ascii(first_name(text.substr(for_at + 5)));
        if (std::find(std::begin(kPolicyCommands), std::end(kPolicyCommands), command) ==
            std::end(kPolicyCommands)) {
            return Error{"CREATE POLICY: unknown command " + command};
        }
        stmt.policy.command = command;
    }
    // Without TO the policy goes to "public", and without USING its expression is "true".
    stmt.policy.role = to == std::string::npos
                           ? "public"
                           : to_lower_ascii(clause_text(text, to, " TO ", {using_at, check}));
    stmt.policy.expression =
        using_at == std::string::npos
            ? "true"
            : policy_expression(clause_text(text, using_at, " USING ", {to, check}));
    return stmt;
}

// DBMS_RLS.ADD_POLICY / DROP_POLICY with its named arguments.
struct DbmsRlsCall {
    bool drop = false;
    std::map<std::string, std::string> arguments;
    std::string object;  // lower-cased object_name
    std::string policy;  // lower-cased policy_name
};

std::string argument_or(const DbmsRlsCall& call, const std::string& name,
                        std::string_view fallback) {
    // An argument given with an empty value counts as given, so the fallback does not replace it.
    const auto found = call.arguments.find(name);
    return found == call.arguments.end() ? std::string(fallback) : found->second;
}

Result<DbmsRlsCall> parse_dbms_rls(std::string_view text) {
    DbmsRlsCall call;
    // The procedure's own name decides, never the words inside its arguments.
    call.drop = to_upper_ascii(text).find("DBMS_RLS.DROP_POLICY") != std::string::npos;
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) return Error{"DBMS_RLS: missing parentheses"};
    // Pairing the first opening with the last closing parenthesis keeps nested parentheses inside
    // the arguments.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close < open) {
        return Error{"DBMS_RLS: missing closing parenthesis"};
    }
    call.arguments = parse_plsql_arg_list(text.substr(open + 1, close - open - 1));
    call.object = to_lower_ascii(argument_or(call, "object_name", ""));
    call.policy = to_lower_ascii(argument_or(call, "policy_name", ""));
    // An empty value is refused like a missing one, because both names build the catalog keys.
    if (call.object.empty() || call.policy.empty()) {
        return Error{"DBMS_RLS: object_name and policy_name are required"};
    }
    return call;
}

std::vector<DbmsRlsColumn> relevant_columns(const DbmsRlsCall& call, std::string_view columns) {
    const std::string types = argument_or(call, "statement_types", kAllStatementTypes);
    // Schema hr with policy_function f gives "hr:f". Every listed column shares this text and the
    // same statement types.
    const std::string function = argument_or(call, "function_schema", "public") + ":" +
                                 argument_or(call, "policy_function", "");
    std::vector<DbmsRlsColumn> list;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = columns.find(',', start);
        const std::string_view piece = columns.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // The piece is stored before the comma test, so the last column is included: "a, B" gives
        // a and b. An empty list still yields one entry, with an empty name.
        list.push_back({to_lower_ascii(trim(piece)), types, function});
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return list;
}

void add_dbms_policy(Engine& engine, const DbmsRlsCall& call) {
    RlsPolicy policy;
    policy.name = call.policy;
    // drop_dbms_policy finds the entry through this field, so the two must change together.
    policy.role = call.policy;
    policy.expression = argument_or(call, "policy_function", "") + "()";
    policy.from_dbms_rls = true;
    engine.access.rls_policies[call.object].push_back(std::move(policy));
    engine.rls_enabled_tables.insert(call.object);
    const auto columns = call.arguments.find("sec_relevant_cols");
    if (columns != call.arguments.end()) {
        // Assignment replaces an earlier column list under the same key, whereas the policy itself
        // is appended above. Without sec_relevant_cols no column entry is written.
        engine.access.dbms_rls_policies[call.object + "." + call.policy] =
            relevant_columns(call, columns->second);
    }
}

void drop_dbms_policy(Engine& engine, const DbmsRlsCall& call) {
    const auto table = engine.access.rls_policies.find(call.object);
    if (table != engine.access.rls_policies.end()) {
        std::erase_if(table->second, [&](const RlsPolicy& p) { return p.role == call.policy; });
    }
    // The key must be built exactly as in add_dbms_policy. Erasing an absent key does nothing, and
    // the table stays in rls_enabled_tables.
    engine.access.dbms_rls_policies.erase(call.object + "." + call.policy);
}

}  // namespace

QueryResult enable_row_level_security(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    if (!starts_with(upper, "ALTER TABLE ")) return QueryResult::error("Bad RLS syntax");
    const std::size_t enable = upper.find(" ENABLE", 12);
    if (enable == std::string::npos) return QueryResult::error("Missing ENABLE");
    // 12 is the length of "ALTER TABLE ". In "ALTER TABLE Orders ENABLE ..." the keyword is found
    // at 18, so bytes 12 to 18 give the table name.
    const std::string table = account_name(trim(text.substr(12, enable - 12)));
    if (!find_table_index(engine.store(), table)) {
        return QueryResult::error("Table '" + table + "' not found", "42P01");
    }
    engine.rls_enabled_tables.insert(table);
    return QueryResult::command("ROW LEVEL SECURITY enabled on '" + table + "'");
}

QueryResult create_policy(Engine& engine, std::string_view text) {
    auto stmt = parse_create_policy(text);
    if (!stmt) return QueryResult::error(stmt.error());
    // Policies are appended without looking for one of the same name, so a repeated CREATE POLICY
    // adds a second entry.
    engine.access.rls_policies[stmt->table].push_back(std::move(stmt->policy));
    return QueryResult::command("CREATE POLICY " + stmt->name + " on " + stmt->table);
}

QueryResult drop_policy(Engine& engine, std::string_view text) {
    const std::string masked = mask_upper(text);
    const std::size_t on = masked.find(" ON ");
    // As in CREATE POLICY, an ON that overlaps the head means the name is missing, and the length
    // below would wrap.
    if (on == std::string::npos || on < kDropPolicyHead.size()) {
        return QueryResult::error("DROP POLICY: missing ON");
    }
    std::string_view name = trim(text.substr(kDropPolicyHead.size(), on - kDropPolicyHead.size()));
    // IF EXISTS is only stripped: a policy that is not found gives the same answer with or without
    // it.
    if (starts_with(to_upper_ascii(name), "IF EXISTS ")) name = trim(name.substr(10));
    const std::string table = first_name(text.substr(on + 4));
    const auto policies = engine.access.rls_policies.find(table);
    if (policies != engine.access.rls_policies.end()) {
        // Names are stored as written, hence the comparison that ignores case. It removes every
        // policy of that name on the table.
        std::erase_if(policies->second,
                      [&](const RlsPolicy& p) { return iequals_ascii(p.name, name); });
        // The table's entry goes with its last policy, so no empty list is left under the key.
        if (policies->second.empty()) engine.access.rls_policies.erase(policies);
    }
    return QueryResult::command("DROP POLICY");
}

QueryResult exec_dbms_rls(Engine& engine, std::string_view text) {
    auto call = parse_dbms_rls(text);
    if (!call) return QueryResult::error(call.error());
    // Logging comes after parsing and before either change, so a malformed call is not logged and
    // a refused one alters nothing.
    if (auto refused = log_access_statement(engine, text)) return *refused;
    if (call->drop) {
        drop_dbms_policy(engine, *call);
        return QueryResult::command("DBMS_RLS.DROP_POLICY");
    }
    add_dbms_policy(engine, *call);
    return QueryResult::command("DBMS_RLS.ADD_POLICY");
}

}  // namespace kivdb
