// Property graphs: CREATE and DROP PROPERTY GRAPH keep which tables serve as vertices and edges
// (logged, re-logged over checkpoints); graph MATCH is accepted and answers its RETURN items as
// columns with no rows, without traversing anything.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/feature_log.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// The first word of each comma-separated piece, parentheses at its ends removed, lower-cased.
std::vector<std::string> section_tables(std::string_view section) {
    // Only the table name is kept from each piece; keys and labels after it are dropped. A piece
    // "(Person KEY (id))" is stripped to "Person KEY (id" and yields person. Pieces with no word
    // left add nothing.
    std::vector<std::string> tables;
    for (std::string_view piece : split_plain(section, ',')) {
        piece = trim(piece);
        while (!piece.empty() && (piece.front() == '(' || piece.front() == ')'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == '(' || piece.back() == ')'))
            piece.remove_suffix(1);
        const std::string_view word = first_word(trim(piece));
        if (!word.empty()) tables.push_back(to_lower_ascii(word));
    }
    return tables;
}

// Expects upper to be the upper-cased form of the same text, since the prefix is tested in one and
// cut from the other.
std::string graph_name(std::string_view text, std::string_view upper) {
    constexpr std::string_view kReplace = "CREATE OR REPLACE PROPERTY GRAPH";
    // 22 covers CREATE PROPERTY GRAPH (21 bytes) and the space after it. The OR REPLACE form stops
    // before its space, which the trim removes.
    const std::size_t skip = upper.starts_with(kReplace) ? kReplace.size() : 22;
    const std::string_view rest = trim(text.substr(std::min(skip, text.size())));
    // The name ends at whitespace or an opening parenthesis, so "Social(VERTEX TABLES" gives
    // social even with no space between.
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '(' && whitespace_length_at(rest, end) == 0) ++end;
    return to_lower_ascii(rest.substr(0, end));
}

// Section positions come from the upper-cased text and the pieces from the original. A section
// that is not present leaves its list empty, which is not an error.
PropertyGraph read_graph(std::string_view text, std::string_view upper) {
    PropertyGraph graph;
    const std::size_t vertex = upper.find("VERTEX TABLES");
    const std::size_t edge = upper.find("EDGE TABLES");
    if (vertex != std::string_view::npos) {
        const std::size_t from = vertex + 13;
        // The vertex section normally runs up to EDGE TABLES. When that is absent or stands
        // earlier, the section ends just after the first closing parenthesis, or at the end of the
        // text if there is none; the check also keeps to - from from wrapping below zero.
        std::size_t to = edge;
        if (to == std::string_view::npos || to < from) {
            const std::size_t close = text.find(')', from);
            to = close == std::string_view::npos ? text.size() : close + 1;
        }
        for (std::string& table : section_tables(text.substr(from, to - from))) {
            graph.vertex_tables.push_back({std::move(table)});
        }
    }
    if (edge != std::string_view::npos) {
        const std::size_t from = edge + 11;
        // The last closing parenthesis is used, so parentheses nested in the edge list do not end
        // the section early.
        const std::size_t close = text.rfind(')');
        const std::size_t to =
            close == std::string_view::npos || close < from ? text.size() : close;
        for (std::string& table : section_tables(text.substr(from, to - from))) {
            graph.edge_tables.push_back({std::move(table)});
        }
    }
    // The whole statement is kept because relog_property_graphs writes it out again as the graph's
    // log line.
    graph.definition = std::string(text);
    return graph;
}

}  // namespace

QueryResult create_property_graph(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::string name = graph_name(text, upper);
    if (name.empty()) return QueryResult::error("CREATE PROPERTY GRAPH: missing name");
    PropertyGraph graph = read_graph(text, upper);
    // The catalog changes only once the statement is recorded; a failed write returns here with
    // any earlier graph of the name untouched.
    if (Status logged = record_statement(engine, text, true); !logged) {
        return log_refusal(logged.error());
    }
    // Assignment replaces a graph of the same name, whether or not the statement said OR REPLACE.
    engine.features.catalog.graphs[name] = std::move(graph);
    return QueryResult::command("PROPERTY GRAPH " + name + " CREATED");
}

// Logged by the write-ahead stage before it gets here.
QueryResult drop_property_graph(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::size_t if_exists = upper.find("IF EXISTS");
    // 20 covers DROP PROPERTY GRAPH and one space; with IF EXISTS the name starts after those 9
    // bytes instead.
    const std::size_t from = if_exists == std::string::npos ? 20 : if_exists + 9;
    const std::string name = to_lower_ascii(
        strip_trailing_semicolons(first_word(trim(text.substr(std::min(from, text.size()))))));
    const bool removed = engine.features.catalog.graphs.erase(name) > 0;
    // erase reports whether the graph was there. With IF EXISTS, a name that was not there gets
    // the same reply as a drop.
    if (!removed && if_exists == std::string::npos) {
        return QueryResult::error("Property graph '" + name + "' does not exist");
    }
    return QueryResult::command("DROP PROPERTY GRAPH");
}

QueryResult graph_match_query(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::size_t match = upper.find("MATCH");
    const std::size_t ret = upper.find("RETURN");
    // RETURN has to follow MATCH, or the length computed for the pattern would wrap around. MATCH
    // contains no R, so a later RETURN starts at least 5 bytes on and the length is never
    // negative.
    if (match == std::string::npos || ret == std::string::npos || ret < match) {
        return QueryResult::error("GRAPH MATCH: missing RETURN");
    }
    // For "MATCH (a) RETURN a.x", match is 0 and ret is 10, so 5 bytes are cut from offset 5 and
    // trimmed to (a).
    const std::string pattern(trim(text.substr(match + 5, ret - match - 5)));
    std::string_view items = strip_trailing_semicolons(text.substr(ret + 6));
    std::string graph = "default";
    if (const std::size_t on = upper.find("ON GRAPH"); on != std::string::npos) {
        // An ON GRAPH written after RETURN ends the list of items.
        if (on > ret) items = text.substr(ret + 6, on - ret - 6);
        graph = to_lower_ascii(first_word(trim(text.substr(on + 8))));
        // Only a graph named with ON GRAPH must exist; the name "default" is used in the message
        // without a lookup.
        if (!engine.features.catalog.graphs.contains(graph)) {
            return QueryResult::error("Property graph '" + graph + "' does not exist");
        }
    }
    std::vector<ResultColumn> columns;
    for (std::string_view item : split_plain(items, ',')) {
        // Each item's full text becomes a column name, so "a.x AS y" is not reduced to its alias.
        columns.push_back({std::string(trim(item)), 25, ValueType::Text});
    }
    QueryResult result = QueryResult::empty_with_columns(std::move(columns));
    result.message = "GRAPH MATCH on " + graph + " pattern=" + pattern;
    return result;
}

// Replaying a line runs the CREATE again, which rebuilds both table lists from the text.
void relog_property_graphs(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [name, graph] : engine.features.catalog.graphs) {
        texts.push_back(graph.definition);
    }
}

}  // namespace kivdb
