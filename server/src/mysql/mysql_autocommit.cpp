// MySQL's autocommit on a connection of the door.
#include "mysql/mysql_autocommit.h"

#include <cctype>

#include "core/keywords.h"
#include "core/text_util.h"
#include "mysql/mysql_packets.h"
#include "pg/deferred_begin.h"

namespace qorkiv {

namespace {

constexpr std::string_view kAutocommitNames[] = {
    "autocommit", "@@autocommit", "@@session.autocommit", "@@local.autocommit"};

struct ValueRow {
    std::string_view text;
    AutocommitSet setting;
};

constexpr ValueRow kValues[] = {
    {"0", AutocommitSet::Off},  {"off", AutocommitSet::Off}, {"false", AutocommitSet::Off},
    {"1", AutocommitSet::On},   {"on", AutocommitSet::On},   {"true", AutocommitSet::On},
};

bool is_name_char(char c) {
    // The cast keeps a negative char away from isalnum, where it is undefined. Counting '@' and
    // '.' makes "@@session.autocommit" one name, while '=' ends a name even with no blank before
    // it.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '@' || c == '.';
}

// The run of name characters at the start of text; text moves past it and the blanks after it.
std::string_view take_name(std::string_view& text) {
    std::size_t end = 0;
    while (end < text.size() && is_name_char(text[end])) ++end;
    // The name is empty when text starts with any other character; it then matches no keyword and
    // read_assignment refuses the statement.
    const std::string_view name = text.substr(0, end);
    text = kivdb::trim_start(text.substr(end));
    return name;
}

bool is_autocommit_name(std::string_view name) {
    for (const std::string_view known : kAutocommitNames) {
        if (kivdb::iequals_ascii(name, known)) return true;
    }
    return false;
}

// The value after the assignment: a word or a single-quoted word, nothing after it.
AutocommitSet read_value(std::string_view text) {
    // The size test keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        text = text.substr(1, text.size() - 2);
    }
    // The whole rest of the text must equal a row, so "0, names = x" is refused rather than
    // applied in part.
    for (const ValueRow& row : kValues) {
        if (kivdb::iequals_ascii(text, row.text)) return row.setting;
    }
    return AutocommitSet::Refused;
}

// "SET [SESSION|LOCAL] name = value" with the name one of autocommit's spellings.
AutocommitSet read_assignment(std::string_view text) {
    text = kivdb::trim(text);
    while (text.ends_with(';')) text = kivdb::trim_end(text.substr(0, text.size() - 1));
    if (!kivdb::iequals_ascii(take_name(text), "set")) return AutocommitSet::Refused;
    std::string_view name = take_name(text);
    // "SET SESSION autocommit = 0" takes a second name here; GLOBAL is not skipped, so it is
    // itself tested as the name and refused.
    if (kivdb::iequals_ascii(name, "session") || kivdb::iequals_ascii(name, "local")) {
        name = take_name(text);
    }
    if (!is_autocommit_name(name)) return AutocommitSet::Refused;
    if (text.starts_with(":=")) {
        text.remove_prefix(2);
    } else if (text.starts_with('=')) {
        text.remove_prefix(1);
    } else {
        return AutocommitSet::Refused;
    }
    return read_value(kivdb::trim(text));
}

// True for a plain begin as well: run() opens no implicit transaction ahead of a statement that
// begins or ends one itself.
bool ends_transaction(std::string_view statement) {
    return is_plain_begin(statement) || plain_transaction_end(statement).has_value();
}

}  // namespace

AutocommitSet read_autocommit_set(std::string_view statement) {
    const std::string recognised = kivdb::recognition_copy(statement);
    if (!kivdb::starts_with_words(recognised, "SET") ||
        recognised.find("AUTOCOMMIT") == std::string::npos) {
        return AutocommitSet::None;
    }
    // The result is never None from here on: a form that cannot be parsed is Refused, so run()
    // answers it with an error instead of passing it to the session.
    return read_assignment(statement);
}

kivdb::QueryResult MysqlAutocommit::run(std::string_view statement, DoorSession& session) {
    if (const AutocommitSet setting = read_autocommit_set(statement);
        setting != AutocommitSet::None) {
        return set(setting, session);
    }
    // A transaction ends with COMMIT or ROLLBACK; the next statement opens the next one.
    if (!autocommit_ && !session.owns_transaction() && !ends_transaction(statement)) {
        // A failed BEGIN becomes the statement's answer and the statement does not run, since
        // outside a transaction a later ROLLBACK could not undo it.
        if (kivdb::QueryResult opened = session.run("BEGIN"); !opened.ok) return opened;
    }
    return session.run(statement);
}

kivdb::QueryResult MysqlAutocommit::set(AutocommitSet setting, DoorSession& session) {
    switch (setting) {
        case AutocommitSet::Off:
            // Nothing is opened yet: run() sends BEGIN ahead of the next statement that needs it,
            // and a transaction already open stays open.
            autocommit_ = false;
            break;
        case AutocommitSet::On:
            // Turning autocommit on commits the transaction that is open, as MySQL does.
            if (session.owns_transaction()) {
                // A failed COMMIT returns before the flag changes, so autocommit keeps its earlier
                // value.
                if (kivdb::QueryResult committed = session.run("COMMIT"); !committed.ok) {
                    return committed;
                }
            }
            autocommit_ = true;
            break;
        case AutocommitSet::Refused:
        case AutocommitSet::None:
            return kivdb::QueryResult::error(
                "only SET [SESSION] autocommit = 0 | 1 (or OFF | ON) can set autocommit",
                "0A000");
    }
    return kivdb::QueryResult::command("SET", 0);
}

std::uint16_t MysqlAutocommit::status(const DoorSession& session) const {
    // The flags are independent: 0x0002 when idle with autocommit on, 0x0003 inside an explicit
    // transaction, 0x0001 inside an implicit one.
    std::uint16_t status = autocommit_ ? kStatusAutocommit : 0;
    if (session.owns_transaction()) status |= kStatusInTransaction;
    return status;
}

}  // namespace qorkiv
