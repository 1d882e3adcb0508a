// CREATE AUDIT POLICY, AUDIT POLICY, NOAUDIT POLICY and DROP AUDIT POLICY: policies recorded with
// their actions, condition, users and enabled state, which audit nothing. Every statement is
// logged and the list is re-logged over checkpoints, so a policy comes back as it was left.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/leading_name.h"
#include "compat/own_record.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Keeps audit policies as records in engine.admin.audit_policies. audit_policy_statement picks a
// handler by the leading words; the handler reads its operands from the text, checks them against
// the list, passes the statement to log_before_change and only then changes the list, so a refusal
// leaves the records untouched. relog_audit_policies goes the other way and turns each record back
// into statements for these handlers. Keywords are looked up in an upper-cased copy and the
// offsets applied to the original text, so both must keep the same length.
std::string policy_name(std::string_view text, std::size_t prefix) {
    return name_after(text, prefix).name;
}

// Names are compared exactly, letter case included. The pointer goes into the vector, so it holds
// only until a policy is added or erased.
AuditPolicy* find_policy(Engine& engine, std::string_view name) {
    for (AuditPolicy& policy : engine.admin.audit_policies) {
        if (policy.name == name) return &policy;
    }
    return nullptr;
}

QueryResult missing_policy(std::string_view name) {
    return QueryResult::error("Audit policy '" + std::string(name) + "' does not exist");
}

// The comma-separated pieces of `list`, trimmed, empty ones dropped.
std::vector<std::string> list_items(std::string_view list, std::string (*fold)(std::string_view)) {
    std::vector<std::string> items;
    // An empty list still comes back from split_plain as one empty piece; the test below drops it.
    for (std::string_view piece : split_plain(list, ',')) {
        if (!trim(piece).empty()) items.push_back(fold(trim(piece)));
    }
    return items;
}

// The actions a policy may name: statements and events the engine has. A word outside them is
// refused rather than kept as a policy that could never match anything.
constexpr std::string_view kAuditActions[] = {
    // statements on rows, and sessions
    "ALL", "SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "TRUNCATE", "LOCK TABLE", "EXECUTE",
    "CALL", "COMMIT", "ROLLBACK", "GRANT", "REVOKE", "LOGON", "LOGOFF", "COMMENT", "RENAME",
    // statements on objects
    "CREATE TABLE", "ALTER TABLE", "DROP TABLE", "CREATE INDEX", "ALTER INDEX", "DROP INDEX",
    "CREATE VIEW", "DROP VIEW", "CREATE USER", "ALTER USER", "DROP USER", "CREATE ROLE",
    "ALTER ROLE", "DROP ROLE", "CREATE SCHEMA", "DROP SCHEMA", "CREATE SEQUENCE", "ALTER SEQUENCE",
    "DROP SEQUENCE", "CREATE PROCEDURE", "DROP PROCEDURE", "CREATE FUNCTION", "DROP FUNCTION",
    "CREATE TRIGGER", "DROP TRIGGER", "CREATE PACKAGE", "DROP PACKAGE", "ALTER SYSTEM",
    "ALTER DATABASE", "CREATE DATABASE", "DROP DATABASE"};

// The first action of `actions` (upper-cased, blanks between words made single) that is not one
// the engine has.
std::optional<std::string> unknown_action(const std::vector<std::string>& actions) {
    for (const std::string& action : actions) {
        // Rebuilt with single blanks so that "CREATE   TABLE" matches the entry "CREATE TABLE".
        std::string words;
        for (std::string_view word : plain_words(action)) {
            words += (words.empty() ? "" : " ") + std::string(word);
        }
        if (std::ranges::find(kAuditActions, std::string_view(words)) == std::end(kAuditActions)) {
            // The action goes back as the caller passed it, not in the rebuilt form, for the error
            // message.
            return action;
        }
    }
    return std::nullopt;
}

QueryResult create_policy(Engine& engine, std::string_view text, std::string_view upper) {
    AuditPolicy policy;
    // 19 is the length of "CREATE AUDIT POLICY"; the other handlers pass the length of their own
    // phrase in the same way.
    const LeadingName name = name_after(text, 19);
    policy.name = name.name;
    if (policy.name.empty()) return QueryResult::error("CREATE AUDIT POLICY: missing policy name");
    // The search starts behind the name, so a policy name holding the word ACTIONS is not taken
    // for the clause.
    if (const std::size_t at = upper.find("ACTIONS", name.end); at != std::string_view::npos) {
        std::string_view actions = text.substr(at + 7);
        const std::string_view actions_upper = upper.substr(at + 7);
        // npos is the largest size_t, so min picks whichever end mark exists, and with neither the
        // list runs to the end of the text. " SELECT, DELETE WHEN x" is cut before WHEN and gives
        // SELECT and DELETE.
        actions = actions.substr(0, std::min(actions_upper.find(';'), actions_upper.find("WHEN")));
        policy.actions = list_items(actions, to_upper_ascii);
    }
    // A log written before actions were checked replays as it was.
    if (const auto unknown = unknown_action(policy.actions); unknown && !engine.replaying_log) {
        return QueryResult::error("CREATE AUDIT POLICY: unknown audit action '" + *unknown + "'",
                                  "22023");
    }
    if (const std::size_t at = upper.find("WHEN", name.end); at != std::string_view::npos) {
        const std::string_view condition = trim(strip_trailing_semicolons(text.substr(at + 4)));
        // A bare WHEN leaves the condition unset, so the re-log writes no WHEN clause either.
        if (!condition.empty()) policy.condition = std::string(condition);
    }
    if (find_policy(engine, policy.name) != nullptr) {
        return QueryResult::error("Audit policy '" + policy.name + "' already exists", "42710");
    }
    // Every check stands above this line, so a statement refused by one of them never reaches the
    // log.
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    engine.admin.audit_policies.push_back(std::move(policy));
    return QueryResult::command("CREATE AUDIT POLICY");
}

QueryResult enable_policy(Engine& engine, std::string_view text, std::string_view upper) {
    const LeadingName named = name_after(text, 12);
    const std::string& name = named.name;
    if (name.empty()) return QueryResult::error("AUDIT POLICY: missing policy name");
    std::vector<std::string> users;
    if (const std::size_t by = upper.find(" BY ", named.end); by != std::string_view::npos) {
        users = list_items(strip_trailing_semicolons(trim(text.substr(by + 4))), to_lower_ascii);
    }
    // The pointer is used again after the log call, so nothing in between may add or erase
    // policies.
    AuditPolicy* policy = find_policy(engine, name);
    if (policy == nullptr) return missing_policy(name);
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    policy->enabled = true;
    // Without BY the users stored earlier stay: after "AUDIT POLICY p BY a, b", a plain "AUDIT
    // POLICY p" keeps a and b. A new BY list replaces the old one rather than adding to it.
    if (!users.empty()) policy->users = std::move(users);
    return QueryResult::command("AUDIT POLICY");
}

QueryResult disable_policy(Engine& engine, std::string_view text) {
    const std::string name = policy_name(text, 14);
    AuditPolicy* policy = find_policy(engine, name);
    if (policy == nullptr) return missing_policy(name);
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    // The users are kept, which is why the re-log has to handle a disabled policy that still has
    // some.
    policy->enabled = false;
    return QueryResult::command("NOAUDIT POLICY");
}

QueryResult drop_policy(Engine& engine, std::string_view text) {
    const std::string name = policy_name(text, 17);
    // Checked before logging, so dropping an unknown policy leaves no record in the log.
    if (find_policy(engine, name) == nullptr) return missing_policy(name);
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    std::erase_if(engine.admin.audit_policies,
                  [&](const AuditPolicy& policy) { return policy.name == name; });
    return QueryResult::command("DROP AUDIT POLICY");
}

// Writes the form list_items splits again: the items a and b become "a, b".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

QueryResult audit_policy_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    if (starts_with(upper, "CREATE AUDIT POLICY")) return create_policy(engine, text, upper);
    if (starts_with(upper, "AUDIT POLICY")) return enable_policy(engine, text, upper);
    if (starts_with(upper, "NOAUDIT POLICY")) return disable_policy(engine, text);
    // Whatever matched none of the phrases above is read as DROP AUDIT POLICY, so the caller must
    // send only these four kinds of statement.
    return drop_policy(engine, text);
}

void relog_audit_policies(const Engine& engine, std::vector<std::string>& texts) {
    for (const AuditPolicy& policy : engine.admin.audit_policies) {
        const std::string name = quoted_identifier(policy.name);
        std::string create = "CREATE AUDIT POLICY " + name;
        // ACTIONS has to come before WHEN, because create_policy ends the action list at WHEN and
        // takes all that follows as the condition.
        if (!policy.actions.empty()) create += " ACTIONS " + joined(policy.actions);
        if (policy.condition) create += " WHEN " + *policy.condition;
        texts.push_back(std::move(create));
        // AUDIT POLICY is the only statement that stores users, so it is needed for a disabled
        // policy with users too. It follows the CREATE because enable_policy refuses a name that
        // is not in the list.
        if (!policy.users.empty() || policy.enabled) {
            texts.push_back("AUDIT POLICY " + name +
                            (policy.users.empty() ? "" : " BY " + joined(policy.users)));
        }
        // The AUDIT above also enables the policy, so this turns it off again. A disabled policy p
        // with users a and b gives three statements: CREATE, AUDIT ... BY a, b and NOAUDIT.
        if (!policy.enabled && !policy.users.empty()) {
            texts.push_back("NOAUDIT POLICY " + name);
        }
    }
}

}  // namespace kivdb
