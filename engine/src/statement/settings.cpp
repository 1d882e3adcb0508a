// SET, RESET and DISCARD: the engine-wide settings and the client settings accepted as is.
#include "statement/settings.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/secret_redaction.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/row_cap.h"
#include "state/engine.h"
#include "state/statement_nesting.h"
#include "statement/date_style_setting.h"
#include "statement/session_limit_statements.h"
#include "statement/setting_value.h"
#include "statement/time_zone_setting.h"
#include "statement/transaction_mode_settings.h"

namespace kivdb {

namespace {

// Client settings that drivers send at start-up; accepted and ignored.
constexpr std::string_view kAcceptedClientSettings[] = {
    "CLIENT_ENCODING", "EXTRA_FLOAT_DIGITS", "APPLICATION_NAME",
    "SEARCH_PATH",     "INTERVALSTYLE",      "STANDARD_CONFORMING_STRINGS"};

// The value of "name = value", or of "name TO value" as PostgreSQL also accepts; nothing when
// the statement has neither.
std::optional<std::string_view> setting_value(const Statement& s) {
    // The position is found in `keys` but cuts `text`, so the two must line up byte for byte. In
    // "SET max_result_rows = 10" the "=" is at 20, and the value is " 10" with its blank: callers
    // trim it.
    const std::size_t equals = s.keys.find('=');
    if (equals != std::string_view::npos) return s.text.substr(equals + 1);
    // Tried only when there is no "=". The blanks around TO keep a name that merely contains those
    // letters from matching, and 4 is the length of " TO ".
    const std::size_t to = s.keys.find(" TO ");
    if (to != std::string_view::npos) return s.text.substr(to + 4);
    return std::nullopt;
}

// Removes every such quote at each end, not one matched pair, and leaves quotes inside the text
// alone. Text made only of quotes becomes empty, which set_kivpound_table relies on to refuse ''.
std::string_view strip_surrounding(std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
}

// An unsigned 64-bit decimal with an optional leading '+'.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // from_chars takes no '+' itself, so one is dropped here: "+5" gives 5, while "+" alone leaves
    // nothing and is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // from_chars stops at the first byte that is no digit, so the test on `end` is what refuses
    // "10MB". A number past 64 bits, such as 18446744073709551616, comes back as an error instead
    // of wrapping, and "-1" fails because the type is unsigned.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

QueryResult set_tag(std::string tag) { return QueryResult::command(std::move(tag)); }

// A schema named in SET search_path or SET SCHEMA: a quoted literal names it exactly, as a
// double-quoted name does; a bare word is lower-cased.
std::string schema_setting_name(std::string_view written) {
    const std::string_view entry = trim(written);
    if (std::optional<std::string> literal = read_quoted_literal(entry)) return *literal;
    return read_sql_name(entry);
}

// Splits the value at commas, keeps the non-empty entries in order and takes the current schema
// from the first. For "$user", public the path holds $user and public, and the current schema
// becomes public.
QueryResult set_search_path(Engine& engine, std::string_view value) {
    std::vector<std::string> path;
    std::size_t start = 0;
    // `start` may equal the size after a trailing comma; substr still accepts that position and
    // yields an empty entry, which is not added.
    while (start <= value.size()) {
        const std::size_t comma = value.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? value.size() : comma;
        const std::string entry = schema_setting_name(value.substr(start, end - start));
        if (!entry.empty()) path.push_back(entry);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (path.empty()) {
        engine.current_schema = "public";
    } else {
        // $user is not looked up as a schema of its own: it stands for public here, though the
        // stored path keeps the entry as given.
        engine.current_schema = contains(path.front(), "$user") ? "public" : path.front();
    }
    // The move must come last, since the current schema is read from path.front() above.
    engine.search_path = std::move(path);
    return set_tag("SET");
}

// `field` is a reference into the live settings and is written only once the value has parsed, so
// a bad value leaves the old limit standing. The tag prints the parsed number: "+500" for
// max_result_rows answers "SET max_result_rows = 500".
QueryResult set_limit(std::uint64_t& field, std::string_view name, std::string_view value) {
    const std::string_view trimmed = trim(value);
    const std::optional<std::uint64_t> number = parse_unsigned(trimmed);
    if (!number) {
        return QueryResult::error("Invalid value for " + std::string(name) + ": '" +
                                  std::string(trimmed) +
                                  "' — must be a positive integer (0 = unlimited)");
    }
    field = *number;
    return set_tag("SET " + std::string(name) + " = " + std::to_string(*number));
}

// The row cap's settings decide which rows later INSERTs keep, so a change is logged in its
// canonical form (which is also its tag) before it applies, even inside a transaction, which
// does not take it back; replay and the checkpoint's re-log bring it back. A failed log write
// changes nothing.
template <typename Apply>
QueryResult logged_setting(Engine& engine, std::string text, Apply apply) {
    if (Status logged = record_statement(engine, text, /*queue_in_transaction=*/false); !logged) {
        return QueryResult::error("WAL write failed: " + logged.error() +
                                  " — mutation aborted for data safety");
    }
    apply(engine.settings);
    return set_tag(std::move(text));
}

// Eight spellings, in any letter case, map to a bool. Any other word leaves the optional empty and
// is refused before anything reaches the log.
QueryResult set_kivpound_enabled(Engine& engine, std::string_view value) {
    const std::string word = to_lower_ascii(trim(value));
    std::optional<bool> enabled;
    if (word == "1" || word == "on" || word == "yes" || word == "true") enabled = true;
    if (word == "0" || word == "no" || word == "off" || word == "false") enabled = false;
    if (!enabled) return QueryResult::error("Invalid value for kivpound_enabled — use true/false");
    // Capturing by reference is sound because logged_setting calls the lambda before it returns;
    // it must not be kept for later.
    return logged_setting(engine, kivpound_enabled_text(*enabled),
                          [&](SessionSettings& s) { s.kivpound_enabled = *enabled; });
}

// Quotes come off before lower-casing, so 'GC' and garbage both give Garbage. The log receives
// text built from the mode, not the spelling the client used, so synonyms are recorded alike.
QueryResult set_kivpound_mode(Engine& engine, std::string_view value) {
    const std::string word = to_lower_ascii(strip_surrounding(trim(value), '\''));
    std::optional<KivpoundMode> mode;
    if (word == "disk" || word == "archive") mode = KivpoundMode::Disk;
    if (word == "garbage" || word == "gc" || word == "discard") mode = KivpoundMode::Garbage;
    if (word == "hash" || word == "merkle" || word == "siphash") mode = KivpoundMode::Hash;
    if (!mode) {
        return QueryResult::error("Invalid kivpound_mode — use 'disk', 'garbage', or 'hash'");
    }
    return logged_setting(engine, kivpound_mode_text(*mode),
                          [&](SessionSettings& s) { s.kivpound_mode = *mode; });
}

QueryResult set_kivpound_threshold(Engine& engine, std::string_view value) {
    const std::optional<std::uint64_t> number = parse_unsigned(trim(value));
    if (!number) {
        return QueryResult::error("Invalid kivpound_threshold — must be a positive integer");
    }
    // Kept apart from the parse failure so that the error names the lower bound: 99 is refused
    // here, 100 passes.
    if (*number < 100) return QueryResult::error("kivpound_threshold must be >= 100");
    return logged_setting(engine, kivpound_threshold_text(*number),
                          [&](SessionSettings& s) { s.kivpound_threshold = *number; });
}

// Unlike the mode, the table name keeps its letter case; only blanks and single quotes around it
// are removed.
QueryResult set_kivpound_table(Engine& engine, std::string_view value) {
    const std::string table(strip_surrounding(trim(value), '\''));
    if (table.empty()) return QueryResult::error("kivpound_table cannot be empty");
    return logged_setting(engine, kivpound_table_text(table),
                          [&](SessionSettings& s) { s.kivpound_table = table; });
}

// The engine's own settings, which need a value; nothing when the statement names none of
// them or gives no value.
std::optional<QueryResult> set_engine_setting(Engine& engine, const Statement& s) {
    // Without a value the statement is left to the caller's later branches, so a plain RESET of
    // one of these names changes nothing here.
    const std::optional<std::string_view> value = setting_value(s);
    if (!value) return std::nullopt;
    const std::string_view k = s.keys;
    // Names are looked for anywhere in the keys, so "SET SESSION max_result_rows = 5" matches too,
    // and the first hit wins. A new setting whose name contains one of these must be tested before
    // it.
    if (contains(k, "SEARCH_PATH")) return set_search_path(engine, *value);
    if (contains(k, "MAX_RESULT_ROWS")) {
        return set_limit(engine.settings.max_result_rows, "max_result_rows", *value);
    }
    if (contains(k, "MAX_QUERY_TIME_SEC")) {
        return set_limit(engine.settings.max_query_time_sec, "max_query_time_sec", *value);
    }
    if (contains(k, "MAX_STATEMENT_MEMORY_MB")) {
        return set_limit(engine.settings.max_statement_memory_mb, "max_statement_memory_mb",
                         *value);
    }
    if (contains(k, "KIVPOUND_ENABLED")) return set_kivpound_enabled(engine, *value);
    if (contains(k, "KIVPOUND_MODE")) return set_kivpound_mode(engine, *value);
    if (contains(k, "KIVPOUND_THRESHOLD")) return set_kivpound_threshold(engine, *value);
    if (contains(k, "KIVPOUND_TABLE")) return set_kivpound_table(engine, *value);
    return std::nullopt;
}

// SET application_name { = | TO } value, or RESET application_name: the asking session's own,
// which SHOW, current_setting and pg_stat_activity read; cut to 63 bytes as PostgreSQL cuts it.
std::optional<QueryResult> set_application_name(Engine& engine, const Statement& s) {
    const std::uint64_t session = engine.statement().asking_session;
    if (match_leading_words(s.keys, {"RESET", "APPLICATION_NAME"})) {
        engine.activity->sessions.set_application_name(session, "");
        return QueryResult::command("RESET");
    }
    // The match gives the offset just past the name, which then cuts `text`, where the value still
    // has its own letter case.
    std::optional<std::size_t> at = match_leading_words(s.keys, {"SET", "APPLICATION_NAME"});
    if (!at) at = match_leading_words(s.keys, {"SET", "SESSION", "APPLICATION_NAME"});
    if (!at) return std::nullopt;
    const std::optional<std::string_view> given = setting_value_after(s.text.substr(*at));
    // The name matched, so a missing value is an error and not nullopt; nullopt would let the
    // later branches accept the statement.
    if (!given) return QueryResult::error("syntax error at end of input", "42601");
    const std::string_view rest = *given;
    std::string value(rest);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    // Since quoted values are taken first, 'DEFAULT' in quotes is an ordinary name, while the bare
    // word clears it.
    if (rest.size() >= 2 && rest.front() == '\'' && rest.back() == '\'') {
        value = unquote_literal(rest);
    } else if (iequals_ascii(rest, "DEFAULT")) {
        value.clear();
    }
    engine.activity->sessions.set_application_name(session, truncate_utf8(value, 63));
    return set_tag("SET");
}

// DISCARD's tag names what it discards, as PostgreSQL's does: DISCARD ALL, PLANS, SEQUENCES or
// TEMP (TEMPORARY answers DISCARD TEMP).
QueryResult discard_tag(const Statement& s) {
    // 7 is the length of "DISCARD"; the caller has checked for "DISCARD " first, so substr stays
    // in range. "DISCARD TEMPORARY;" is cut to TEMPORARY and answers DISCARD TEMP.
    const std::string_view what = trim(strip_trailing_semicolons(s.keys.substr(7)));
    return set_tag(what == "TEMPORARY" ? "DISCARD TEMP" : "DISCARD " + std::string(what));
}

}  // namespace

// Offers the statement to one helper after another; a helper returns nothing when the statement is
// not its own, and the first answer, an error included, ends the search. The exact matches for
// application_name must stay ahead of the accepted-names loop below, which would answer SET
// without storing the name.
QueryResult answer_session_setting(Engine& engine, const Statement& s) {
    if (std::optional<QueryResult> modes = answer_transaction_mode_setting(engine, s)) {
        return std::move(*modes);
    }
    if (std::optional<QueryResult> named = set_application_name(engine, s)) {
        return std::move(*named);
    }
    if (std::optional<QueryResult> zone = answer_time_zone_setting(s)) return std::move(*zone);
    if (std::optional<QueryResult> style = answer_date_style_setting(s)) return std::move(*style);
    if (std::optional<QueryResult> limit = answer_session_limit_statement(engine, s)) {
        return std::move(*limit);
    }
    const std::string_view k = s.keys;
    if (contains(k, "SERVEROUTPUT")) {
        // OFF does not contain " ON", so it turns output off, as does any form without that word.
        engine.settings.serveroutput = contains(k, " ON");
        return set_tag("SET");
    }
    // Sets the current schema alone and leaves search_path as it was. 11 is the length of "SET
    // SCHEMA "; a bare Sales becomes sales, a quoted 'Sales' keeps its capital.
    if (starts_with(k, "SET SCHEMA ")) {
        engine.current_schema = schema_setting_name(s.text.substr(11));
        return set_tag("SET");
    }
    if (std::optional<QueryResult> answer = set_engine_setting(engine, s))
        return std::move(*answer);
    // Answers these without changing anything and without the stderr line below. SEARCH_PATH gets
    // this far only when no value was given, as set_engine_setting takes it otherwise.
    for (std::string_view name : kAcceptedClientSettings) {
        if (contains(k, name)) return set_tag("SET");
    }
    if (starts_with(k, "DISCARD ")) return discard_tag(s);
    // An unknown SET still succeeds, so a client sending a setting this engine lacks can carry on;
    // the stderr line is the only trace. The text goes through redact_secrets because a setting's
    // value may be a password. An unknown RESET writes no line.
    if (starts_with(k, "SET ")) {
        const std::string line =
            "[SET] Unrecognized: " + redact_secrets(s.text) + " — accepted for compatibility\n";
        std::fputs(line.c_str(), stderr);
    }
    return set_tag("SET");
}

}  // namespace kivdb
