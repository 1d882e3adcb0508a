// Names for unnamed CHECK constraints.
#include "schema/check_names.h"

#include <algorithm>
#include <set>

#include "core/keywords.h"
#include "core/text_util.h"
#include "schema/constraint_messages.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The distinct columns of `table` the expression names: words outside literals that are not
// called as functions.
std::set<std::size_t> columns_read(const TableDef& table, std::string_view expression) {
    // The copy is scanned for words while names are cut from the expression at the same offsets,
    // so both must line up byte for byte.
    const std::string keys = recognition_copy(expression);
    std::set<std::size_t> read;
    for (std::size_t at = 0; at < keys.size();) {
        if (!is_word_byte(keys[at]) || is_ascii_digit(keys[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < keys.size() && is_word_byte(keys[end])) ++end;
        std::size_t next = end;
        while (const std::size_t blank = whitespace_length_at(keys, next)) next += blank;
        // Blanks before the parenthesis are skipped, so "lower (a)" still counts lower as a call
        // and reads only a.
        const bool called = next < keys.size() && keys[next] == '(';
        if (!called) {
            if (std::optional<std::size_t> c = find_column_index(table, expression.substr(at, end - at))) {
                read.insert(*c);
            }
        }
        at = end;
    }
    return read;
}

// Looks across all tables, not just the one being altered. Key marks on live columns are checked
// too, through the name each would have, because a marked column may have no record in index_defs.
bool constraint_name_taken(const Engine& engine, std::string_view name) {
    const auto index_named = [&](const IndexDef& index) {
        return (index.is_key() || index.is_check()) && index.name == name;
    };
    const auto key_named = [&](const ForeignKeyDef& fk) { return fk.name == name; };
    if (std::any_of(engine.index_defs.begin(), engine.index_defs.end(), index_named) ||
        std::any_of(engine.foreign_keys.begin(), engine.foreign_keys.end(), key_named)) {
        return true;
    }
    const TableStore& store = engine.store();
    for (const TableDef& table : store.tables) {
        if (!table.live) continue;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const ConstraintKind kind = table.columns[c].constraint_kind;
            if ((kind == ConstraintKind::PrimaryKey || kind == ConstraintKind::Unique) &&
                column_key_name(table, c, kind == ConstraintKind::PrimaryKey) == name) {
                return true;
            }
        }
    }
    return false;
}

bool made_up_check_name(std::string_view table, std::string_view name) {
    if (!name.starts_with(table) || name.size() <= table.size() || name[table.size()] != '_') {
        return false;
    }
    // Trailing digits are the counter unnamed_check_name adds, so "t_a_check2" is tested as
    // "t_a_check".
    std::string_view tail = name;
    while (!tail.empty() && is_ascii_digit(tail.back())) tail.remove_suffix(1);
    return tail.ends_with("_check");
}

}  // namespace

std::string unnamed_check_name(const Engine& engine, const TableDef& table,
                               std::string_view expression) {
    const std::set<std::size_t> read = columns_read(table, expression);
    std::string stem = relation_name(table);
    // The column joins the name only when it is the single one read: a check on a in table t
    // starts from "t_a_check", one on a and b from "t_check".
    if (read.size() == 1) stem += "_" + to_lower_ascii(table.columns[*read.begin()].name);
    stem += "_check";
    std::string name = stem;
    // The bare stem is tried first, then "t_a_check1", "t_a_check2" and so on until one is free.
    for (int pass = 1; constraint_name_taken(engine, name); ++pass) name = stem + std::to_string(pass);
    return name;
}

std::optional<std::string> check_for_old_name(const Engine& engine, std::size_t table,
                                              std::string_view name) {
    const TableDef& def = engine.store().tables[table];
    // Any other name gives nullopt, and the caller goes on with the name as written.
    if (name != "chk_" + to_lower_ascii(def.name) && name != "chk_" + relation_name(def)) {
        return std::nullopt;
    }
    for (const IndexDef& index : engine.index_defs) {
        // With several such checks on the table, the earliest in index_defs is the one returned.
        if (index.table == table && index.is_check() && made_up_check_name(relation_name(def), index.name)) {
            return index.name;
        }
    }
    return std::nullopt;
}

}  // namespace kivdb
