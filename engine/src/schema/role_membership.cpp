// Role membership: GRANT / REVOKE of roles to accounts, kept on the member's account.
#include "schema/role_membership.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "schema/access_control.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Parses GRANT and REVOKE of roles into lists of roles and members, then edits the member_of list
// on each named member's account. Both handlers keep one order: parse, check the names, log,
// change. A refusal at an earlier step therefore leaves the memberships as they were. Roles and
// members are looked up in the same engine.users list. A membership holds its role by name, so
// dropping or renaming an account must also go through forget_role_memberships or
// rename_role_memberships.
constexpr std::string_view kSqlStateUndefinedObject = "42704";
constexpr std::string_view kSqlStateInvalidGrant = "0LP01";

struct MembershipStatement {
    std::vector<std::string> roles;    // lower-cased
    std::vector<std::string> members;  // lower-cased
    bool admin_option = false;         // GRANT … WITH ADMIN OPTION / REVOKE ADMIN OPTION FOR
};

// Splits on blanks first and on commas second, so "GRANT a,b TO c;" gives GRANT, a, b, TO, c. The
// result holds views, not copies, so the statement text must outlive it.
std::vector<std::string_view> words_of(std::string_view text) {
    std::string_view rest = trim(text);
    while (rest.ends_with(';')) rest = trim_end(rest.substr(0, rest.size() - 1));
    std::vector<std::string_view> words;
    for (std::string_view item : split_words(rest)) {
        // "a,b" and "a, b" both name two roles.
        for (std::string_view part : split_top_level(item)) {
            // Splitting "a," leaves an empty piece after the comma, which must not become a
            // nameless role.
            if (!trim(part).empty()) words.push_back(trim(part));
        }
    }
    return words;
}

// The bounds check lets parse_membership look several words ahead without testing the length
// itself.
bool word_is(const std::vector<std::string_view>& words, std::size_t i, std::string_view word) {
    return i < words.size() && iequals_ascii(words[i], word);
}

// The names from `begin` up to the first of `stops` (or the end).
std::vector<std::string> names_until(const std::vector<std::string_view>& words, std::size_t& i,
                                     std::initializer_list<std::string_view> stops) {
    std::vector<std::string> names;
    // `i` is shared with the caller: it ends on the stop word, or at words.size() when none is
    // found, and parsing goes on from there.
    for (; i < words.size(); ++i) {
        const bool stop = std::any_of(stops.begin(), stops.end(),
                                      [&](std::string_view s) { return word_is(words, i, s); });
        if (stop) break;
        names.push_back(read_sql_name(words[i]));
    }
    return names;
}

Result<MembershipStatement> parse_membership(std::string_view text, bool grant) {
    const std::vector<std::string_view> words = words_of(text);
    const std::string_view verb = grant ? "GRANT" : "REVOKE";
    MembershipStatement stmt;
    // Word 0 is the verb; it is not compared here, since `grant` already says which form to read.
    std::size_t i = 1;
    // All three words must match, so REVOKE admin FROM bob still names a role called admin.
    if (!grant && word_is(words, 1, "ADMIN") && word_is(words, 2, "OPTION") &&
        word_is(words, 3, "FOR")) {
        stmt.admin_option = true;
        i = 4;
    }
    const std::string_view target = grant ? "TO" : "FROM";
    stmt.roles = names_until(words, i, {target});
    // Fails when no role was read, when TO or FROM never came, or when nothing follows it. "GRANT
    // a TO" has three words and stops with i = 2, so i + 1 >= 3 refuses it.
    if (stmt.roles.empty() || !word_is(words, i, target) || i + 1 >= words.size()) {
        return Error{std::string(verb) + " syntax: " + std::string(verb) + " role " +
                     std::string(target) + " user"};
    }
    ++i;
    stmt.members = names_until(words, i, {"WITH", "GRANTED", "CASCADE", "RESTRICT"});
    // In "GRANT a TO b WITH ADMIN OPTION" the member list stops at i = 4, and words 5 and 6 must
    // be ADMIN and OPTION. Text after the other stop words is not examined.
    if (grant && word_is(words, i, "WITH")) {
        if (!word_is(words, i + 1, "ADMIN") || !word_is(words, i + 2, "OPTION")) {
            return Error{"GRANT syntax: GRANT role TO user [WITH ADMIN OPTION]"};
        }
        stmt.admin_option = true;
    }
    return stmt;
}

QueryResult undefined_role(const std::string& name) {
    return QueryResult::error("role \"" + name + "\" does not exist",
                              std::string(kSqlStateUndefinedObject));
}

// The comparison is exact and relies on the statement's names being lower-cased already. The
// pointer leads into engine.users.
const UserAccount* account_named(const Engine& engine, std::string_view name) {
    const auto it = std::find_if(engine.users.begin(), engine.users.end(),
                                 [&](const UserAccount& a) { return a.name == name; });
    return it == engine.users.end() ? nullptr : &*it;
}

// Whether `account` is `role` or a member of it through any chain of memberships. The account
// list bounds the walk: a chain longer than it would repeat an account.
bool reaches(const Engine& engine, std::string_view account, std::string_view role,
             std::size_t depth = 0) {
    if (account == role) return true;
    if (depth > engine.users.size()) return false;
    const UserAccount* a = account_named(engine, account);
    // A membership whose role has no account is a dead end, not an error.
    if (a == nullptr) return false;
    return std::any_of(a->member_of.begin(), a->member_of.end(), [&](const RoleMembership& m) {
        return reaches(engine, m.role, role, depth + 1);
    });
}

// The refusal for the first named role or account that does not exist.
std::optional<QueryResult> refuse_unknown(const Engine& engine, const MembershipStatement& stmt) {
    // Roles are checked before members, so when both lists hold an unknown name the role is the
    // one reported.
    for (const auto* names : {&stmt.roles, &stmt.members}) {
        for (const std::string& name : *names) {
            if (account_named(engine, name) == nullptr) return undefined_role(name);
        }
    }
    return std::nullopt;
}

// Every named account exists and no grant closes a circle; nullopt when all is well.
std::optional<QueryResult> refuse_grant(const Engine& engine, const MembershipStatement& stmt) {
    if (auto unknown = refuse_unknown(engine, stmt)) return unknown;
    for (const std::string& role : stmt.roles) {
        for (const std::string& member : stmt.members) {
            // Granting `role` to `member` is circular when `role` is already `member` or one of
            // its members.
            if (reaches(engine, role, member)) {
                return QueryResult::error(
                    "role \"" + member + "\" is a member of role \"" + role + "\"",
                    std::string(kSqlStateInvalidGrant));
            }
        }
    }
    return std::nullopt;
}

// Calls change(the member's memberships, role) for each member and role the statement names;
// every name was checked to exist.
template <typename Change>
void for_each_membership(Engine& engine, const MembershipStatement& stmt, Change change) {
    for (const std::string& member : stmt.members) {
        // A reference, so `change` edits the account itself. The lookup is dereferenced unchecked,
        // hence refuse_unknown must have passed first.
        std::vector<RoleMembership>& list = find_account(engine, member)->member_of;
        for (const std::string& role : stmt.roles) change(list, role);
    }
}

}  // namespace

bool is_role_membership_statement(std::string_view text) {
    const std::vector<std::string_view> words = words_of(text);
    // ON must be a word of its own, so a role named online does not turn the statement into a
    // table grant.
    return std::none_of(words.begin(), words.end(),
                        [](std::string_view w) { return iequals_ascii(w, "ON"); });
}

QueryResult grant_role(Engine& engine, std::string_view text) {
    auto stmt = parse_membership(text, true);
    if (!stmt) return QueryResult::error(stmt.error(), "42601");
    if (auto refused = refuse_grant(engine, *stmt)) return *refused;
    if (auto refused = log_access_statement(engine, text)) return *refused;
    const bool admin_option = stmt->admin_option;
    for_each_membership(
        engine, *stmt, [&](std::vector<RoleMembership>& list, const std::string& role) {
            // Looking for a held entry first keeps one entry per role, even for GRANT a, a TO b.
            auto held = std::find_if(list.begin(), list.end(),
                                     [&](const RoleMembership& m) { return m.role == role; });
            if (held == list.end()) {
                list.push_back({role, admin_option});
            } else {
                // The OR means that a later plain GRANT does not take away an admin option already
                // held.
                held->admin_option = held->admin_option || admin_option;
            }
        });
    return QueryResult::command("GRANT ROLE");
}

QueryResult revoke_role(Engine& engine, std::string_view text) {
    auto stmt = parse_membership(text, false);
    if (!stmt) return QueryResult::error(stmt.error(), "42601");
    if (auto unknown = refuse_unknown(engine, *stmt)) return *unknown;
    if (auto refused = log_access_statement(engine, text)) return *refused;
    const bool admin_option_only = stmt->admin_option;
    for_each_membership(
        engine, *stmt, [&](std::vector<RoleMembership>& list, const std::string& role) {
            if (!admin_option_only) {
                std::erase_if(list, [&](const RoleMembership& m) { return m.role == role; });
                return;
            }
            // ADMIN OPTION FOR clears only the flag; the membership itself stays.
            for (RoleMembership& m : list) {
                if (m.role == role) m.admin_option = false;
            }
        });
    return QueryResult::command("REVOKE ROLE");
}

void forget_role_memberships(Engine& engine, std::string_view name) {
    for (UserAccount& account : engine.users) {
        // Entries match by name alone, so one left behind would attach to a later account of the
        // same name.
        std::erase_if(account.member_of, [&](const RoleMembership& m) { return m.role == name; });
    }
}

void rename_role_memberships(Engine& engine, std::string_view from, std::string_view to) {
    for (UserAccount& account : engine.users) {
        for (RoleMembership& m : account.member_of) {
            if (m.role == from) m.role = std::string(to);
        }
    }
}

}  // namespace kivdb
