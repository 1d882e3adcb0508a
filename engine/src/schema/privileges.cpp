// Privileges: GRANT, REVOKE and the table privilege check.
#include "schema/privileges.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "schema/access_control.h"
#include "schema/relation_lookup.h"
#include "schema/role_membership.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Applies GRANT and REVOKE to the table grants of an account and decides whether the current user
// may use a table. Both statements first hand role membership forms to the role handlers. The rest
// go through prepare, which parses, checks that the relation and the account exist, and logs, all
// before the grants change. Each account maps a table key to a list of upper-case privilege words.
// Granting, revoking, checking and forgetting all build that key with account_name, so they must
// keep using the same function to find each other's entries.
constexpr std::string_view kAllPrivileges[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};

// The wording of one of the two statements.
struct PrivilegeVerb {
    std::string_view syntax_error;
    std::string_view target_word;  // TO or FROM
    std::string_view missing_target;
    std::string_view missing_table;
};

constexpr PrivilegeVerb kGrant{"GRANT syntax: GRANT privilege ON table TO user", "TO",
                               "GRANT: missing TO user", "GRANT: missing table name"};
constexpr PrivilegeVerb kRevoke{"REVOKE syntax: REVOKE privilege ON table FROM user", "FROM",
                                "REVOKE: missing FROM user", "REVOKE: missing table name"};

struct PrivilegeStatement {
    std::vector<std::string> privileges;  // upper-case words, ALL and PRIVILEGES left out
    bool all = false;
    std::string table;             // lower-cased
    std::string table_as_written;  // quotes and schema kept, for finding the relation
    std::string user;              // lower-cased
};

// The words between GRANT / REVOKE and ON, upper-cased, ALL and PRIVILEGES left out.
std::vector<std::string> privilege_words(const std::vector<std::string_view>& words, std::size_t on,
                                         bool& all) {
    std::vector<std::string> list;
    // Starts at 1 to skip the GRANT or REVOKE word itself. Repeated words are kept once, so
    // "SELECT, select" yields a single SELECT.
    for (std::size_t i = 1; i < on; ++i) {
        const std::string word = to_upper_ascii(words[i]);
        if (word == "ALL") all = true;
        if (word == "ALL" || word == "PRIVILEGES") continue;
        if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(word);
    }
    return list;
}

// Commas between privilege words separate them like blanks: "SELECT, INSERT" and
// "SELECT,INSERT" both name two privileges.
// Commas outside quoted names and literals read as blanks.
std::string commas_as_blanks(std::string_view text) {
    // Each comma is overwritten in place, so the copy keeps the length and positions of the text.
    std::string spaced(text);
    walk_outside_quotes(text, 0, [&](std::size_t i) {
        if (text[i] == ',') spaced[i] = ' ';
        return false;
    });
    return spaced;
}

std::optional<std::size_t> word_index(const std::vector<std::string_view>& words,
                                      std::string_view word) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (iequals_ascii(words[i], word)) return i;
    }
    return std::nullopt;
}

Result<PrivilegeStatement> parse_privilege_statement(std::string_view text,
                                                     const PrivilegeVerb& verb) {
    // The words are views into this copy, so it has to live until the statement has taken its own
    // strings from them.
    const std::string spaced = commas_as_blanks(text);
    const std::vector<std::string_view> words = split_words(spaced);
    const std::optional<std::size_t> on = word_index(words, "ON");
    // The shortest accepted form has six words, as in GRANT SELECT ON t TO bob. There ON is at
    // index 2, and a smaller index would mean that no privilege was named.
    if (words.size() < 6 || !on || *on < 2) return Error{std::string(verb.syntax_error)};
    PrivilegeStatement stmt;
    stmt.privileges = privilege_words(words, *on, stmt.all);
    const std::optional<std::size_t> target = word_index(words, verb.target_word);
    if (!target || *target + 1 >= words.size()) return Error{std::string(verb.missing_target)};
    // For GRANT SELECT, INSERT ON TABLE Orders TO bob, ON is at 3, so the table index starts at 4,
    // moves to 5 past the optional TABLE, and stays below TO at 6; the user is read from 7.
    std::size_t table = *on + 1;
    if (table < words.size() && iequals_ascii(words[table], "TABLE")) ++table;
    // Catches a statement with nothing between ON and the target word, where this index would
    // otherwise read TO or FROM as the table name.
    if (table >= *target) return Error{std::string(verb.missing_table)};
    stmt.table = account_name(words[table]);
    stmt.table_as_written = std::string(words[table]);
    stmt.user = read_sql_name(words[*target + 1]);
    return stmt;
}

void add_privileges(std::vector<std::string>& list, const PrivilegeStatement& stmt) {
    if (stmt.all) {
        // ALL is stored as the four separate words, replacing the list. A later REVOKE INSERT can
        // then take out one word and leave SELECT, UPDATE and DELETE in force.
        list.assign(std::begin(kAllPrivileges), std::end(kAllPrivileges));
        return;
    }
    for (const std::string& word : stmt.privileges) {
        if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(word);
    }
}

// Revoking from an account without an entry for the table changes nothing and is not an error.
// Revoking single words can leave an entry with an empty list, which check_table_privilege treats
// like no grant.
void remove_privileges(UserAccount& account, const PrivilegeStatement& stmt) {
    const auto entry = account.grants.find(stmt.table);
    if (entry == account.grants.end()) return;
    if (stmt.all) {
        account.grants.erase(entry);
        return;
    }
    std::erase_if(entry->second, [&](const std::string& word) {
        return std::find(stmt.privileges.begin(), stmt.privileges.end(), word) !=
               stmt.privileges.end();
    });
}

// Parses, finds the relation and then the account (PostgreSQL's order: a missing relation is
// named first) and logs; the account to change, or the refusal.
Result<std::pair<UserAccount*, PrivilegeStatement>> prepare(Engine& engine, std::string_view text,
                                                            const PrivilegeVerb& verb) {
    auto stmt = parse_privilege_statement(text, verb);
    if (!stmt) return Error{stmt.error()};
    if (auto missing = missing_relation(engine, stmt->table_as_written))
        return Error{missing->message};
    UserAccount* account = find_account(engine, stmt->user);
    if (account == nullptr) return Error{"User '" + stmt->user + "' does not exist"};
    // Logging comes last among the steps that can refuse, so a statement naming an unknown
    // relation or user is not logged, and a refused log leaves the grants untouched.
    if (auto refused = log_access_statement(engine, text)) return Error{refused->message};
    return std::make_pair(account, std::move(*stmt));
}

}  // namespace

QueryResult grant_privilege(Engine& engine, std::string_view text) {
    if (is_role_membership_statement(text)) return grant_role(engine, text);
    auto prepared = prepare(engine, text, kGrant);
    if (!prepared) return QueryResult::error(prepared.error());
    auto& [account, stmt] = *prepared;
    // Indexing creates the entry on the first grant for this table; remove_privileges uses find
    // instead, so a revoke never adds one.
    add_privileges(account->grants[stmt.table], stmt);
    return QueryResult::command("GRANT");
}

QueryResult revoke_privilege(Engine& engine, std::string_view text) {
    if (is_role_membership_statement(text)) return revoke_role(engine, text);
    auto prepared = prepare(engine, text, kRevoke);
    if (!prepared) return QueryResult::error(prepared.error());
    auto& [account, stmt] = *prepared;
    remove_privileges(*account, stmt);
    return QueryResult::command("REVOKE");
}

std::optional<QueryResult> check_table_privilege(const Engine& engine, std::string_view table,
                                                 std::string_view privilege) {
    const std::string& user = engine.current_user;
    // This comes before the account lookup, so admin passes even without an entry in the user
    // list.
    if (user == "admin") return std::nullopt;
    const auto account = std::find_if(engine.users.begin(), engine.users.end(),
                                      [&](const UserAccount& a) { return a.name == user; });
    if (account == engine.users.end()) {
        return QueryResult::error("permission denied: unknown user '" + user + "'", "42501");
    }
    if (account->superuser) return std::nullopt;
    // Reads only the account's own grants for the table; a missing entry falls through to the
    // refusal below.
    const auto entry = account->grants.find(account_name(table));
    if (entry != account->grants.end()) {
        for (const std::string& word : entry->second) {
            // The comparison is exact, so callers must pass the privilege in upper case, the form
            // in which privilege_words stores it.
            if (word == privilege || word == "ALL") return std::nullopt;
        }
    }
    return QueryResult::error("permission denied for table " + std::string(table) + ": user '" +
                                  user + "' lacks " + std::string(privilege) + " privilege",
                              "42501");
}

void forget_table_grants(Engine& engine, std::string_view table) {
    const std::string key = account_name(table);
    // Erasing a key that an account does not hold does nothing, so accounts without grants on the
    // table need no test.
    for (UserAccount& account : engine.users) account.grants.erase(key);
}

}  // namespace kivdb
