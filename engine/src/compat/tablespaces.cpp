// CREATE, ALTER and DROP TABLESPACE: named records with a data file path, a size and two flags,
// kept in memory only (after a restart only SYSTEM is there). No file is created or sized.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

constexpr std::uint64_t kDefaultSizeMb = 100;

// The first word after the fixed prefix, upper-cased; empty when there is none.
std::string tablespace_name(std::string_view text, std::size_t prefix) {
    return to_upper_ascii(first_word(trim(text.substr(std::min(prefix, text.size())))));
}

TablespaceDef* find_tablespace(Engine& engine, std::string_view name) {
    for (TablespaceDef& space : engine.tablespaces) {
        if (space.name == name) return &space;
    }
    return nullptr;
}

struct SizeClause {
    std::optional<std::uint64_t> number;  // nullopt: no digits, or too many for 64 bits
    char suffix = '\0';                   // the character after the digits, upper-cased
};

// The digits right after the first "SIZE " (no blanks skipped); nullopt without the clause.
std::optional<SizeClause> size_clause(std::string_view text, std::string_view upper) {
    const std::size_t at = upper.find("SIZE ");
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + 5;
    std::size_t end = start;
    while (end < text.size() && is_ascii_digit(text[end])) ++end;
    SizeClause clause;
    if (end > start) clause.number = parse_u64(text.substr(start, end - start));
    if (end < upper.size()) clause.suffix = upper[end];
    return clause;
}

// The quoted path after the first "DATAFILE "; the default path without a closed quote.
std::string data_file(std::string_view text, std::string_view upper, std::string_view name) {
    const std::string fallback = "/var/lib/veltra/data/" + to_lower_ascii(name) + ".dbf";
    const std::size_t at = upper.find("DATAFILE ");
    if (at == std::string_view::npos) return fallback;
    std::string_view rest = trim(text.substr(at + 9));
    while (!rest.empty() && rest.front() == '\'') rest.remove_prefix(1);
    const std::size_t close = rest.find('\'');
    if (close == std::string_view::npos) return fallback;
    return std::string(rest.substr(0, close));
}

std::uint64_t created_size(std::string_view text, std::string_view upper) {
    const std::optional<SizeClause> clause = size_clause(text, upper);
    if (!clause || !clause->number) return kDefaultSizeMb;
    if (clause->suffix != 'G') return *clause->number;
    if (*clause->number > UINT64_MAX / 1024) return kDefaultSizeMb;
    return *clause->number * 1024;
}

}  // namespace

QueryResult create_tablespace(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    std::string name = tablespace_name(text, 18);
    if (name.empty()) return QueryResult::error("CREATE TABLESPACE: missing name");
    if (find_tablespace(engine, name) != nullptr) {
        return QueryResult::error("Tablespace '" + name + "' exists", "42710");
    }
    TablespaceDef space;
    space.data_file = data_file(text, upper, name);
    space.size_mb = created_size(text, upper);
    space.autoextend = contains(upper, "AUTOEXTEND ON");
    space.name = std::move(name);
    engine.tablespaces.push_back(std::move(space));
    return QueryResult::command("CREATE TABLESPACE");
}

QueryResult alter_tablespace(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::string name = tablespace_name(text, 17);
    if (name.empty()) return QueryResult::error("ALTER TABLESPACE: missing name");
    TablespaceDef* space = find_tablespace(engine, name);
    if (space == nullptr) return QueryResult::error("Tablespace '" + name + "' not found");
    if (contains(upper, "AUTOEXTEND ON")) space->autoextend = true;
    if (contains(upper, "AUTOEXTEND OFF")) space->autoextend = false;
    if (contains(upper, "ADD DATAFILE")) {
        if (std::optional<SizeClause> clause = size_clause(text, upper); clause && clause->number) {
            if (*clause->number <= UINT64_MAX - space->size_mb) space->size_mb += *clause->number;
        }
    }
    return QueryResult::command("ALTER TABLESPACE");
}

QueryResult drop_tablespace(Engine& engine, std::string_view text) {
    const std::string name = tablespace_name(text, 16);
    if (name.empty()) return QueryResult::error("DROP TABLESPACE: missing name");
    if (name == "SYSTEM") return QueryResult::error("Cannot drop SYSTEM tablespace");
    if (find_tablespace(engine, name) == nullptr) {
        return QueryResult::error("Tablespace '" + name + "' not found");
    }
    std::erase_if(engine.tablespaces,
                  [&](const TablespaceDef& space) { return space.name == name; });
    return QueryResult::command("DROP TABLESPACE");
}

}  // namespace kivdb
