// CREATE and DROP [PUBLIC] DATABASE LINK: named connection details that nothing connects
// through. Both are logged (CREATE with its IDENTIFIED BY value hidden; the record keeps no
// password) and the links are re-logged over checkpoints.
#include <unistd.h>

#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/link_target.h"
#include "compat/own_record.h"
#include "core/secret_redaction.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

std::string local_host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// Where the link name starts: after the statement's leading phrase, or at the phrase's length
// when PUBLIC stands elsewhere in the text.
std::size_t name_start(std::string_view upper, bool drop) {
    const bool is_public = contains(upper, "PUBLIC");
    const std::string_view phrase =
        drop ? (is_public ? "DROP PUBLIC DATABASE LINK" : "DROP DATABASE LINK")
             : (is_public ? "CREATE PUBLIC DATABASE LINK" : "CREATE DATABASE LINK");
    const std::size_t at = upper.find(phrase);
    const std::size_t start = at == std::string_view::npos ? phrase.size() : at + phrase.size();
    return std::min(start, upper.size());
}

// The text behind the first `keyword` of the upper-cased copy, from the statement itself.
std::optional<std::string_view> behind(std::string_view text, std::string_view upper,
                                       std::string_view keyword) {
    const std::size_t at = upper.find(keyword);
    if (at == std::string_view::npos) return std::nullopt;
    return text.substr(at + keyword.size());
}

QueryResult create_link(Engine& engine, std::string_view text, std::string_view upper) {
    DatabaseLink link;
    link.name = to_lower_ascii(first_word(trim(text.substr(name_start(upper, false)))));
    if (link.name.empty()) return QueryResult::error("CREATE DATABASE LINK: missing link name");
    if (auto after = behind(upper, upper, "CONNECT TO")) {
        link.user = to_lower_ascii(first_word(trim(*after)));
    }
    LinkTarget target;
    if (auto using_text = behind(text, upper, "USING")) {
        const std::string_view connect = trim(strip_trailing_semicolons(trim(*using_text)));
        target = read_link_target(strip_enclosing(strip_enclosing(connect, '\''), '"'));
    } else {
        target.host = local_host_name();
    }
    link.host = std::move(target.host);
    link.port = target.port;
    link.database = std::move(target.database);
    if (engine.admin.db_links.count(link.name) != 0) {
        return QueryResult::error("Database link '" + link.name + "' already exists");
    }
    if (auto refused = log_before_change(engine, redact_secrets(text))) return std::move(*refused);
    std::string name = link.name;
    engine.admin.db_links.emplace(std::move(name), std::move(link));
    return QueryResult::command("CREATE DATABASE LINK");
}

QueryResult drop_link(Engine& engine, std::string_view text, std::string_view upper) {
    const std::string name =
        to_lower_ascii(trim(strip_trailing_semicolons(trim(text.substr(name_start(upper, true))))));
    if (engine.admin.db_links.count(name) == 0) {
        return QueryResult::error("Database link '" + name + "' does not exist");
    }
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    engine.admin.db_links.erase(name);
    return QueryResult::command("DROP DATABASE LINK");
}

}  // namespace

QueryResult database_link_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    return starts_with(upper, "DROP") ? drop_link(engine, text, upper)
                                      : create_link(engine, text, upper);
}

void relog_database_links(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [name, link] : engine.admin.db_links) {
        // PUBLIC in the phrase, so that a name holding the word is still read from after it.
        std::string text = "CREATE PUBLIC DATABASE LINK " + name;
        if (!link.user.empty()) text += " CONNECT TO " + link.user;
        text +=
            " USING '//" + link.host + ":" + std::to_string(link.port) + "/" + link.database + "'";
        texts.push_back(std::move(text));
    }
}

}  // namespace kivdb
