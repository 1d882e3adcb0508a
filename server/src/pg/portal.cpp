// Portals: bound statements and the format of the rows they hand out.
#include "pg/portal.h"

#include <array>

#include "core/keywords.h"
#include "core/text_util.h"
#include "pg/backend_messages.h"
#include "pg/binary_format.h"
#include "pg/script_splitter.h"
#include "query/expression_typing.h"

namespace qorkiv {

namespace {

// A hit counts only when neither neighbour is a word byte. A rejected hit moves the search on by
// one byte, so a later whole occurrence is still found.
bool has_word(std::string_view keys, std::string_view word) {
    for (std::size_t at = keys.find(word); at != std::string_view::npos;
         at = keys.find(word, at + 1)) {
        const bool starts = at == 0 || !kivdb::is_word_byte(keys[at - 1]);
        const std::size_t end = at + word.size();
        if (starts && (end == keys.size() || !kivdb::is_word_byte(keys[end]))) return true;
    }
    return false;
}

}  // namespace

bool may_return_rows(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kQueries = {
        "SELECT", "WITH", "VALUES", "TABLE", "SHOW", "EXPLAIN", "EXECUTE"};
    const std::string keys = kivdb::recognition_copy(text);
    // A view into keys, so keys must outlive it. Leading parentheses are peeled off along with the
    // blanks after them: "( (SELECT 1))" is judged by its SELECT.
    std::string_view head = kivdb::trim(keys);
    while (head.starts_with('(')) head = kivdb::trim_start(head.substr(1));
    for (std::string_view word : kQueries) {
        if (head.starts_with(word) &&
            (head.size() == word.size() || !kivdb::is_word_byte(head[word.size()]))) {
            return true;
        }
    }
    // RETURNING is searched for in the whole text, since it follows the statement's other clauses.
    return has_word(keys, "RETURNING");
}

bool is_empty_statement(std::string_view text) { return split_sql_script(text).empty(); }

kivdb::Result<std::vector<std::int16_t>> column_formats(
    std::span<const std::int16_t> requested, const std::vector<kivdb::ResultColumn>& columns) {
    // Zero or one code passes for any number of columns; two codes for three columns fail.
    if (requested.size() > 1 && requested.size() != columns.size()) {
        return kivdb::Error{"bind message has " + std::to_string(requested.size()) +
                            " result formats but query has " + std::to_string(columns.size()) +
                            " columns"};
    }
    std::vector<std::int16_t> formats;
    formats.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::int16_t asked =
            requested.empty() ? kTextFormat : requested[requested.size() == 1 ? 0 : i];
        // Anything but a supported binary request falls back to text, so rows must be sent by the
        // returned formats, not the requested ones.
        const bool binary = asked == kBinaryFormat && binary_output_supported(columns[i].oid);
        formats.push_back(binary ? kBinaryFormat : kTextFormat);
    }
    return formats;
}

void conform_to_description(kivdb::QueryResult& result,
                            const std::vector<kivdb::ResultColumn>& described) {
    // Columns are paired by position, so a differing count leaves the result as it is.
    if (!result.ok || !result.has_rows || result.columns.size() != described.size()) return;
    for (std::size_t k = 0; k < described.size(); ++k) {
        kivdb::ResultColumn& column = result.columns[k];
        if (column.oid == described[k].oid) continue;
        // The decision is made column by column: one whose cells do not fit keeps the type it ran
        // with, while its neighbours may still change. The OID and value type change together.
        if (kivdb::cells_fit_type(described[k].value_type, result.rows, k, false)) {
            column.oid = described[k].oid;
            column.value_type = described[k].value_type;
        }
    }
}

}  // namespace qorkiv
