// Users and roles: CREATE / ALTER / DROP USER (and ROLE), and the account listing (\du).
//
// A password never stays in clear: the account keeps its SCRAM-SHA-256 verifier, and the log
// record is the statement with the verifier in place of the password, so replay (which keeps a
// verifier given as the password) brings back the same account.
#include <optional>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "crypto/scram_verifier.h"
#include "schema/access_control.h"
#include "schema/role_membership.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The two spellings a statement begins with (of equal length) and its two syntax errors.
struct AccountHead {
    std::string_view user;
    std::string_view role;
    std::string_view invalid;
    std::string_view missing;
};

constexpr AccountHead kCreateHead{"CREATE USER ", "CREATE ROLE ", "Invalid CREATE USER syntax",
                                  "CREATE USER: missing username"};
constexpr AccountHead kAlterHead{"ALTER USER ", "ALTER ROLE ", "Invalid ALTER USER syntax",
                                 "ALTER USER: missing username"};

// A password clause of the statement: where its value stands in the text and what it says.
struct PasswordClause {
    std::size_t begin = 0;  // offsets in the statement text
    std::size_t end = 0;
    std::string value;
};

struct FlagWords {
    std::string_view on;
    std::string_view off;
    bool UserAccount::*flag;
};

constexpr FlagWords kFlagWords[] = {
    {"SUPERUSER", "NOSUPERUSER", &UserAccount::superuser},
    {"LOGIN", "NOLOGIN", &UserAccount::login},
    {"CREATEDB", "NOCREATEDB", &UserAccount::createdb},
    {"CREATEROLE", "NOCREATEROLE", &UserAccount::createrole},
};

bool has_word(std::string_view masked, std::string_view word) {
    return find_word(masked, word).has_value();
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (std::size_t n = whitespace_length_at(text, pos)) pos += n;
    return pos;
}

// The quoted literal that starts at pos, or nullopt (with its end in `end`).
std::optional<std::string> literal_at(std::string_view text, std::size_t pos, std::size_t& end) {
    if (pos >= text.size() || text[pos] != '\'') return std::nullopt;
    const std::optional<std::size_t> close = quoted_token_end(text, pos);
    if (!close) return std::nullopt;
    end = *close;
    return read_quoted_literal(text.substr(pos, end - pos));
}

// Any string constant that starts at pos ('...', E'...', $tag$...$tag$), or nullopt (with its
// end in `end`).
std::optional<std::string> string_at(std::string_view text, std::size_t pos, std::size_t& end) {
    if (std::optional<std::string> literal = literal_at(text, pos, end)) return literal;
    const std::optional<std::size_t> close = string_constant_end(text, pos);
    if (!close) return std::nullopt;
    std::optional<Result<std::string>> value = read_string_constant(text.substr(pos, *close - pos));
    if (!value || !*value) return std::nullopt;
    end = *close;
    return std::move(**value);
}

// The words that introduce a password: PostgreSQL's PASSWORD, and IDENTIFIED BY as Oracle-style
// scripts write it (always with a bare word allowed there).
struct PasswordWords {
    std::string_view first;
    std::string_view second;  // empty for one word
    bool bare_word_always;
};

constexpr PasswordWords kPasswordWords[] = {
    {"PASSWORD", "", false},
    {"IDENTIFIED", "BY", true},
};

// Where the value of a password clause starts (after its words), or nullopt.
std::optional<std::size_t> password_value_start(std::string_view masked,
                                                const PasswordWords& words) {
    const std::optional<std::size_t> first = find_word(masked, words.first);
    if (!first) return std::nullopt;
    std::size_t pos = skip_blanks(masked, *first + words.first.size());
    if (!words.second.empty()) {
        if (find_word(masked, words.second, pos) != pos) return std::nullopt;
        pos = skip_blanks(masked, pos + words.second.size());
    }
    // PASSWORD = 'x' is read as PASSWORD 'x': the "=" is never the password.
    if (pos < masked.size() && masked[pos] == '=') pos = skip_blanks(masked, pos + 1);
    return pos;
}

// The value of the password clause (outside literals): a quoted literal, or with
// `take_bare_word` the next word as written. `masked` is mask_upper of `text`.
std::optional<PasswordClause> find_password(std::string_view text, std::string_view masked,
                                            bool take_bare_word) {
    for (const PasswordWords& words : kPasswordWords) {
        const std::optional<std::size_t> start = password_value_start(masked, words);
        if (!start) continue;
        PasswordClause clause;
        clause.begin = *start;
        if (std::optional<std::string> value = string_at(text, clause.begin, clause.end)) {
            clause.value = std::move(*value);
            return clause;
        }
        if (!(take_bare_word || words.bare_word_always) || clause.begin >= text.size()) {
            return std::nullopt;
        }
        clause.end = clause.begin;
        while (clause.end < text.size() && whitespace_length_at(text, clause.end) == 0) {
            ++clause.end;
        }
        clause.value = std::string(text.substr(clause.begin, clause.end - clause.begin));
        return clause;
    }
    return std::nullopt;
}

// What the account keeps for a password: a verifier given as the password is kept as given
// (how replay brings an account back), anything else is turned into its verifier.
Result<std::string> stored_verifier(const std::string& password) {
    if (is_scram_verifier(password)) return password;
    return make_scram_verifier(password);
}

// The statement as the log keeps it: the password's value replaced by the quoted verifier.
std::string with_verifier(std::string_view text, const PasswordClause& clause,
                          const std::string& verifier) {
    return std::string(text.substr(0, clause.begin)) + "'" + verifier + "'" +
           std::string(text.substr(clause.end));
}

struct AccountStatement {
    std::string name;
    std::string_view options;  // the text after the name
    std::string masked;        // mask_upper(options)
};

bool starts_with_any(std::string_view upper, std::string_view a, std::string_view b) {
    return starts_with(upper, a) || starts_with(upper, b);
}

Result<AccountStatement> parse_head(std::string_view text, const AccountHead& head) {
    if (!starts_with_any(to_upper_ascii(text), head.user, head.role)) {
        return Error{std::string(head.invalid)};
    }
    AccountStatement stmt;
    const std::string_view rest = trim(text.substr(head.user.size()));
    const std::vector<std::string_view> words = split_words(rest);
    if (words.empty()) return Error{std::string(head.missing)};
    stmt.name = read_sql_name(words[0]);
    stmt.options = trim(rest.substr(words[0].size()));
    stmt.masked = mask_upper(stmt.options);
    return stmt;
}

// The password clause turned into its verifier, and the statement text to log.
struct LoggedPassword {
    std::optional<std::string> verifier;
    std::string logged_text;
};

Result<LoggedPassword> protect_password(std::string_view text, const AccountStatement& stmt,
                                        bool take_bare_word) {
    LoggedPassword out{std::nullopt, std::string(text)};
    const std::optional<PasswordClause> clause =
        find_password(stmt.options, stmt.masked, take_bare_word);
    if (!clause) return out;
    Result<std::string> verifier = stored_verifier(clause->value);
    if (!verifier) return Error{"cannot protect the password: " + verifier.error()};
    const std::size_t offset = static_cast<std::size_t>(stmt.options.data() - text.data());
    PasswordClause in_text = *clause;
    in_text.begin += offset;
    in_text.end += offset;
    out.logged_text = with_verifier(text, in_text, *verifier);
    out.verifier = std::move(*verifier);
    return out;
}

// The name after RENAME TO, or nullopt when the statement has no RENAME TO.
std::optional<std::string> rename_target(const AccountStatement& stmt) {
    const std::optional<std::size_t> rename = find_word(stmt.masked, "RENAME");
    if (!rename || find_word(stmt.masked, "TO", *rename) != skip_blanks(stmt.masked, *rename + 6)) {
        return std::nullopt;
    }
    const std::size_t to = skip_blanks(stmt.masked, *rename + 6);
    const std::vector<std::string_view> words = split_words(stmt.options.substr(to + 2));
    return words.empty() ? std::string() : read_sql_name(words[0]);
}

std::optional<std::string> valid_until(const AccountStatement& stmt) {
    const std::optional<std::size_t> valid = find_word(stmt.masked, "VALID");
    if (!valid) return std::nullopt;
    const std::size_t until = skip_blanks(stmt.masked, *valid + 5);
    if (find_word(stmt.masked, "UNTIL", until) != until) return std::nullopt;
    std::size_t end = 0;
    return literal_at(stmt.options, skip_blanks(stmt.options, until + 5), end);
}

void apply_flags(UserAccount& account, std::string_view masked) {
    for (const FlagWords& words : kFlagWords) {
        if (has_word(masked, words.off)) {
            account.*words.flag = false;
        } else if (has_word(masked, words.on)) {
            account.*words.flag = true;
        }
    }
}

QueryResult already_exists(const std::string& name) {
    return QueryResult::error("User '" + name + "' already exists", "42710");
}

QueryResult does_not_exist(const std::string& name) {
    return QueryResult::error("User '" + name + "' does not exist", "42704");
}

}  // namespace

QueryResult create_user(Engine& engine, std::string_view text) {
    auto stmt = parse_head(text, kCreateHead);
    if (!stmt) return QueryResult::error(stmt.error());
    if (find_account(engine, stmt->name) != nullptr) return already_exists(stmt->name);
    // CREATE takes only a quoted password: an unquoted word is no password.
    auto password = protect_password(text, *stmt, /*take_bare_word=*/false);
    if (!password) return QueryResult::error(password.error());
    UserAccount account;
    account.name = stmt->name;
    account.password = password->verifier;
    account.login = true;
    apply_flags(account, stmt->masked);
    if (auto refused = log_access_statement(engine, password->logged_text)) return *refused;
    engine.users.push_back(std::move(account));
    return QueryResult::command("CREATE USER");
}

// ALTER ROLE name [IN DATABASE db] { SET | RESET } ...: a role's own settings for its later
// sessions. Every login runs as the administrator here, so no session would ever take them:
// the statement is refused rather than accepted to no effect.
bool sets_role_setting(const AccountStatement& stmt) {
    std::string_view options = stmt.masked;
    if (const std::optional<std::size_t> in = match_leading_words(options, {"IN", "DATABASE"})) {
        options = trim(options.substr(*in));
        options = trim(options.substr(std::min(options.size(), options.find_first_of(" \t\r\n"))));
    }
    return match_leading_words(options, {"SET"}) || match_leading_words(options, {"RESET"});
}

QueryResult alter_user(Engine& engine, std::string_view text) {
    auto stmt = parse_head(text, kAlterHead);
    if (!stmt) return QueryResult::error(stmt.error());
    // The administrator's password is the server setting: a change here would reach no login.
    if (stmt->name == "admin") return QueryResult::error("Cannot alter the admin user");
    if (find_account(engine, stmt->name) == nullptr) return does_not_exist(stmt->name);
    if (sets_role_setting(*stmt)) {
        return QueryResult::error(
            "ALTER ROLE ... SET is not supported: every login runs as the administrator, so a "
            "role's own settings would reach no session; SET them in the session instead",
            "0A000");
    }
    const std::optional<std::string> new_name = rename_target(*stmt);
    if (new_name && new_name->empty()) return QueryResult::error("RENAME TO: missing new username");
    if (new_name && find_account(engine, *new_name) != nullptr) return already_exists(*new_name);
    auto password = protect_password(text, *stmt, /*take_bare_word=*/true);
    if (!password) return QueryResult::error(password.error());
    if (auto refused = log_access_statement(engine, password->logged_text)) return *refused;
    UserAccount& account = *find_account(engine, stmt->name);
    if (password->verifier) account.password = password->verifier;
    if (new_name) {
        rename_role_memberships(engine, account.name, *new_name);
        account.name = *new_name;
    }
    if (std::optional<std::string> until = valid_until(*stmt)) account.valid_until = until;
    apply_flags(account, stmt->masked);
    return QueryResult::command("ALTER USER");
}

QueryResult drop_user(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    std::size_t start = 0;
    if (starts_with_any(upper, "DROP USER IF EXISTS ", "DROP ROLE IF EXISTS ")) {
        start = 20;
    } else if (starts_with_any(upper, "DROP USER ", "DROP ROLE ")) {
        start = 10;
    } else {
        return QueryResult::error("Invalid DROP USER syntax");
    }
    const bool if_exists = contains(upper, "IF EXISTS");
    const std::string name = read_sql_name(trim(text.substr(start)));
    if (name == "admin") return QueryResult::error("Cannot drop the admin user");
    if (find_account(engine, name) == nullptr) {
        if (if_exists) return QueryResult::command("DROP USER");
        return does_not_exist(name);
    }
    if (auto refused = log_access_statement(engine, text)) return *refused;
    std::erase_if(engine.users, [&](const UserAccount& a) { return a.name == name; });
    forget_role_memberships(engine, name);
    return QueryResult::command("DROP USER");
}

QueryResult list_users(Engine& engine) {
    auto flag = [](bool on) { return std::string(on ? "t" : "f"); };
    std::vector<ResultRow> rows;
    for (const UserAccount& account : engine.users) {
        rows.push_back(
            {account.name, flag(account.superuser), flag(account.login), flag(account.createdb)});
    }
    const std::vector<ResultColumn> columns{{"username", 25, ValueType::Text},
                                            {"superuser", 16, ValueType::Boolean},
                                            {"can_login", 16, ValueType::Boolean},
                                            {"can_create_db", 16, ValueType::Boolean}};
    return QueryResult::rowset(columns, std::move(rows));
}

}  // namespace kivdb
