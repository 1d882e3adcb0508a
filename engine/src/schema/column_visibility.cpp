// Invisible and unused columns: Oracle-style statements that are accepted by name only. No
// table, column or row changes; SET UNUSED keeps a mark in memory that DROP UNUSED COLUMNS
// counts and clears.
#include <string>
#include <vector>

#include "core/statement_text.h"
#include "core/text_util.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && whitespace_length_at(text, i) > 0) i += whitespace_length_at(text, i);
        const std::size_t start = i;
        while (i < text.size() && whitespace_length_at(text, i) == 0) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The column of a visibility statement: the word after the first MODIFY or ALTER past the
// table name, else the word before the first SET, else the last word.
Result<std::string> visibility_column(const std::vector<std::string_view>& words) {
    for (std::size_t k = 3; k < words.size(); ++k) {
        if (words[k] != "MODIFY" && words[k] != "ALTER") continue;
        if (k + 1 == words.size()) return Error{"Missing column name after MODIFY"};
        return to_lower_ascii(words[k + 1]);
    }
    for (std::size_t k = 1; k < words.size(); ++k) {
        if (words[k] == "SET") return to_lower_ascii(words[k - 1]);
    }
    return to_lower_ascii(words.back());
}

// The column of SET UNUSED: from the first "(", outer parentheses removed, the first item.
std::string unused_column(std::string_view text) {
    const std::size_t open = text.find('(');
    std::string_view rest = trim(open == std::string_view::npos ? text : text.substr(open));
    while (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    return to_lower_ascii(trim(rest.substr(0, rest.find(','))));
}

}  // namespace

QueryResult alter_column_visibility(Engine& /*engine*/, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string_view> words = split_words(upper);
    if (words.size() < 5) {
        return QueryResult::error("ALTER TABLE table MODIFY column SET INVISIBLE|VISIBLE");
    }
    const std::string table = to_lower_ascii(words[2]);
    const auto column = visibility_column(words);
    if (!column) return QueryResult::error(column.error());
    const char* state = contains(upper, "SET INVISIBLE") ? "INVISIBLE" : "VISIBLE";
    return QueryResult::command("Column " + table + "." + *column + " set " + state);
}

QueryResult alter_table_unused_columns(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string_view> words = split_words(upper);
    const std::string table = words.size() > 2 ? to_lower_ascii(words[2]) : std::string();
    if (contains(upper, "DROP UNUSED COLUMNS")) {
        if (words.size() < 5) return QueryResult::error("ALTER TABLE table DROP UNUSED COLUMNS");
        const std::size_t removed = std::erase_if(
            engine.unused_columns, [&](const auto& mark) { return mark.first == table; });
        return QueryResult::command(
            "Dropped " + std::to_string(removed) + " unused columns from " + table, removed);
    }
    if (words.size() < 6) return QueryResult::error("ALTER TABLE table SET UNUSED (column)");
    const std::string column = unused_column(text);
    if (column.empty()) return QueryResult::error("SET UNUSED: missing column name");
    engine.unused_columns.emplace(table, column);
    return QueryResult::command("Column " + table + "." + column + " set UNUSED");
}

}  // namespace kivdb
