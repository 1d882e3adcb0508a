// DBMS_OUTPUT.PUT_LINE and the CLOSE statement that names no cursor.
#include <cstdio>
#include <string>

#include "compat/compat_handlers.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "plsql/plsql_handlers.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

// Cuts the argument out of the call, has the nested statement runner evaluate it as a one-value
// SELECT, and takes the first cell of the first row as the line. A failing expression returns its
// own error before anything is printed or stored.
QueryResult dbms_output_put_line(Engine& engine, std::string_view text) {
    // First opening and last closing parenthesis, so PUT_LINE(UPPER('a')) keeps the inner call
    // whole.
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
        return QueryResult::command("DBMS_OUTPUT");
    }
    // The argument is an expression: 'Total: ' || n is evaluated, NULL puts an empty line.
    const std::string_view argument = trim(text.substr(open + 1, close - open - 1));
    std::string line;
    if (!argument.empty()) {
        const QueryResult value = run_nested_statement(engine, "SELECT " + std::string(argument));
        if (!value.ok) return value;
        if (!value.rows.empty() && !value.rows.front().empty() &&
            !is_null_cell(value.rows.front().front())) {
            line = value.rows.front().front();
        }
    }
    // The setting decides only about stderr; the line is stored either way.
    if (engine.settings.serveroutput) {
        const std::string shown = "[DBMS_OUTPUT] " + line + "\n";
        std::fputs(shown.c_str(), stderr);
    }
    engine.dbms_output_lines.push_back(std::move(line));
    // Each call adds one line, so dropping one from the front restores the limit.
    if (engine.dbms_output_lines.size() > kMaxDbmsOutputLines) engine.dbms_output_lines.pop_front();
    return QueryResult::command("DBMS_OUTPUT");
}

QueryResult close_statement(Engine& engine, std::string_view text) {
    const std::string_view rest = text.size() > 6
                                      ? trim(strip_trailing_semicolons(trim(text.substr(6))))
                                      : std::string_view();
    // A name that is no cursor still answers OK.
    if (is_cursor_name(engine, to_lower_ascii(rest))) return close_cursor(engine, text);
    return QueryResult::command("OK");
}

}  // namespace kivdb
