// COPY: the statement handlers (server files, and the acknowledgement of the client forms when
// no door streams their data) and the entries the PostgreSQL door uses for STDIN and STDOUT.
#include "dml/copy.h"

#include <vector>

#include "core/date_style_output.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "dml/copy_files.h"
#include "dml/copy_format.h"
#include "dml/copy_load.h"
#include "dml/dml_handlers.h"
#include "persistence/engine_persistence.h"
#include "schema/privileges.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/session_control_of.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// A read-only transaction loads nothing, as PostgreSQL refuses it.
constexpr std::string_view kReadOnlyCopy = "cannot execute COPY FROM in a read-only transaction";

using Fields = std::vector<std::optional<std::string>>;

// The columns and rows COPY TO renders, from a table or from a query.
struct CopySource {
    // The description of the output columns, in output order. The names feed the HEADER line and
    // the oids tell apply_date_style which cells hold dates.
    std::vector<ResultColumn> columns;
    // One entry per row, with its fields in the order of `columns`. An empty optional is SQL NULL,
    // while an optional holding an empty string is an ordinary value, and the renderers write the
    // two by different rules.
    std::vector<Fields> rows;
};

// Reads the rows straight from the store instead of running a query. The result is a full copy as
// text, so later steps may restyle or move the cells without touching the table.
Result<CopySource> table_source(const Engine& engine, const CopyStatement& statement) {
    std::optional<std::size_t> table = find_table_index(engine.store(), statement.table);
    if (!table) return Error{"COPY TO: table '" + statement.table + "' not found"};
    const TableDef& def = engine.store().tables[*table];
    // The positions index both the column definitions and the values of a slot. Using the one list
    // for both loops keeps the header, the types and the data aligned.
    Result<std::vector<std::size_t>> listed =
        copy_column_positions(engine, *table, statement.columns);
    if (!listed) return Error{listed.error()};
    const std::vector<std::size_t>& positions = *listed;
    CopySource source;
    for (std::size_t c : positions) {
        const ColumnDef& col = def.columns[c];
        source.columns.push_back({col.name, column_type_oid(col), col.value_type});
    }
    for (const RowSlot& slot : engine.store().rows[*table]) {
        // Slots that are not live stay in the row vector, so they have to be skipped here or they
        // would be exported and counted.
        if (!slot.live) continue;
        Fields fields;
        fields.reserve(positions.size());
        for (std::size_t c : positions) {
            const Value value = slot.value(c);
            if (value.is_null) {
                // Adds an empty optional, not an empty string, which keeps NULL apart from ''.
                fields.emplace_back();
            } else {
                fields.emplace_back(value_to_text(value));
            }
        }
        source.rows.push_back(std::move(fields));
    }
    return source;
}

// Compares only the start of the text, in upper case. Seven characters are enough because the
// longest keywords have six: "select 1" becomes "SELECT " and matches.
bool is_query_text(std::string_view query) {
    const std::string upper = to_upper_ascii(query.substr(0, 7));
    return starts_with(upper, "SELECT") || starts_with(upper, "WITH") ||
           starts_with(upper, "VALUES") || starts_with(upper, "TABLE");
}

// Result cells carry SQL NULL as kNullCell; it is taken for NULL here.
Result<CopySource> query_source(Engine& engine, const CopyStatement& statement) {
    // Tested before anything runs, so a text that starts with DELETE or INSERT is refused without
    // having had an effect.
    if (!is_query_text(statement.query)) {
        return Error{"COPY query must be a SELECT, VALUES or WITH query"};
    }
    QueryResult result = run_nested_statement(engine, statement.query);
    if (!result.ok) return Error{result.message};
    CopySource source;
    source.columns = std::move(result.columns);
    for (ResultRow& row : result.rows) {
        Fields fields;
        fields.reserve(row.size());
        for (std::string& cell : row) {
            // The marker cell is turned into an empty optional here, so that the format's own null
            // text is written for it and not the marker.
            if (is_null_cell(cell)) {
                fields.emplace_back();
            } else {
                fields.emplace_back(std::move(cell));
            }
        }
        source.rows.push_back(std::move(fields));
    }
    return source;
}

// An empty query text selects the table form; the parsed statement carries either a table or a
// query.
Result<CopySource> copy_source(Engine& engine, const CopyStatement& statement) {
    return statement.query.empty() ? table_source(engine, statement)
                                   : query_source(engine, statement);
}

// COPY TO writes dates in the session's DateStyle, as a result set sends them; the rows come in
// ISO style.
void apply_date_style(CopySource& source) {
    const DateStyle style = session_date_style();
    // The cells are in ISO style already, so there is nothing to convert.
    if (style.output == DateOutput::ISO) return;
    for (Fields& row : source.rows) {
        // Cells are matched to column types by position; the second bound keeps a row longer than
        // the column list from reading past its end.
        for (std::size_t c = 0; c < row.size() && c < source.columns.size(); ++c) {
            if (!row[c]) continue;
            // A cell for which styled_cell gives nothing keeps its text as it is.
            if (std::optional<std::string> styled =
                    styled_cell(*row[c], source.columns[c].oid, style)) {
                row[c] = std::move(*styled);
            }
        }
    }
}

// The rendered lines; `line_ends`, when given, receives the end of each line.
std::string render(const CopySource& source, const CopyOptions& options,
                   std::vector<std::size_t>* line_ends = nullptr) {
    std::string out;
    const auto line = [&](const Fields& fields) {
        append_copy_line(out, fields, options);
        // Taken after the line is appended, so the offset lies just past its newline. Rows "1" and
        // "22" give "1\n22\n" and the ends 2 and 5. The header line gets an entry too.
        if (line_ends != nullptr) line_ends->push_back(out.size());
    };
    if (options.header) {
        // The names go through the same line writer as the data, so a name containing the
        // delimiter is quoted or escaped like a value.
        Fields names;
        for (const ResultColumn& column : source.columns) names.emplace_back(column.name);
        line(names);
    }
    for (const Fields& row : source.rows) line(row);
    return out;
}

// The count is of data rows; callers leave the header line out of it.
QueryResult copy_tag(std::uint64_t rows) {
    return QueryResult::command("COPY " + std::to_string(rows), rows);
}

// The steps run in an order that limits side effects. The path is checked before a query may run,
// and the rows are gathered and rendered in full before write_copy_file truncates the target, so a
// failing query leaves an existing file as it was.
QueryResult copy_out_to_file(Engine& engine, const CopyStatement& statement) {
    if (Status allowed = check_copy_path(statement.path, engine.data_directory); !allowed) {
        return QueryResult::error(allowed.error());
    }
    Result<CopySource> source = copy_source(engine, statement);
    if (!source) return QueryResult::error(source.error());
    // Has to come before render, which only sees finished text.
    apply_date_style(*source);
    const Status written = write_copy_file(statement.path, render(*source, statement.options));
    if (!written) return QueryResult::error(written.error());
    return copy_tag(source->rows.size());
}

// Without a door that streams the rows, COPY ... TO STDOUT answers them as a result set: the
// query's result unchanged, or the table's columns with a first row of names under HEADER.
QueryResult copy_out_result_set(Engine& engine, const CopyStatement& statement) {
    if (!statement.query.empty()) return run_nested_statement(engine, statement.query);
    Result<CopySource> source = table_source(engine, statement);
    if (!source) return QueryResult::error(source.error());
    std::vector<ResultRow> rows;
    if (statement.options.header) {
        ResultRow names;
        for (const ResultColumn& column : source->columns) names.push_back(column.name);
        rows.push_back(std::move(names));
    }
    // Counted from the source and not from `rows`, which may already hold the header. Two data
    // rows under HEADER make three result rows but answer "COPY 2".
    const std::uint64_t count = source->rows.size();
    for (Fields& fields : source->rows) {
        ResultRow row;
        for (std::optional<std::string>& field : fields) {
            // The reverse of query_source: an empty optional becomes the marker cell that result
            // sets use for NULL.
            row.push_back(field ? std::move(*field) : std::string(kNullCell));
        }
        rows.push_back(std::move(row));
    }
    QueryResult result = QueryResult::rowset(std::move(source->columns), std::move(rows));
    // Replaces the message of the row set with the COPY tag, so the client sees the same tag as
    // from the other forms.
    result.message = "COPY " + std::to_string(count);
    result.affected = count;
    return result;
}

// The file is read whole before loading starts, so a path or read error is answered before any row
// is stored. Unlike copy_from_client it opens no StatementScope itself.
QueryResult copy_in_from_file(Engine& engine, const CopyStatement& statement) {
    if (Status allowed = check_copy_path(statement.path, engine.data_directory); !allowed) {
        return QueryResult::error(allowed.error());
    }
    Result<std::string> content = read_copy_file(statement.path);
    if (!content) return QueryResult::error(content.error());
    Result<std::uint64_t> stored = load_copy_data(engine, statement, *content);
    if (!stored) return QueryResult::error(stored.error());
    return copy_tag(*stored);
}

// Shared by both dispatch entries. The parsed text decides the direction and the endpoint, not the
// entry that was called.
QueryResult run_copy(Engine& engine, std::string_view text) {
    Result<CopyStatement> statement = parse_copy_statement(text);
    if (!statement) return QueryResult::error(statement.error());
    const bool file = statement->endpoint == CopyEndpoint::File;
    if (statement->direction == CopyDirection::To) {
        // The query form has no table name, so this check applies to the table form only.
        if (!statement->table.empty()) {
            if (auto refused = check_table_privilege(engine, statement->table, "SELECT")) {
                return *refused;
            }
        }
        return file ? copy_out_to_file(engine, *statement)
                    : copy_out_result_set(engine, *statement);
    }
    // Reached only for COPY FROM, since the TO branch has returned by now; a read-only transaction
    // may therefore still export.
    if (statement_read_only(engine)) return QueryResult::error(std::string(kReadOnlyCopy));
    if (file) return copy_in_from_file(engine, *statement);
    // The data of FROM STDIN only comes through a door that streams it (copy_from_client).
    return QueryResult::command("COPY", 0);
}

}  // namespace

QueryResult copy_to(Engine& engine, std::string_view text) { return run_copy(engine, text); }

QueryResult copy_from(Engine& engine, std::string_view text) { return run_copy(engine, text); }

// Lets a door find out whether it must stream data. An empty answer means the text takes the
// ordinary statement path, which also covers COPY with a server file.
std::optional<CopyStatement> client_copy_statement(std::string_view text) {
    // A cheap test of the first five characters, in any letter case, which spares other statements
    // the full parse.
    if (!iequals_ascii(trim(text).substr(0, 5), "COPY ")) return std::nullopt;
    Result<CopyStatement> statement = parse_copy_statement(text);
    if (!statement || statement->endpoint != CopyEndpoint::Client) return std::nullopt;
    return std::move(*statement);
}

// Meant to be called before the door asks the client for data, so that a COPY that cannot work is
// refused without a transfer. copy_from_client does not repeat the read-only test in its own body,
// so the order of the calls matters.
Status check_copy_from_target(const Engine& engine, const CopyStatement& statement) {
    if (statement_read_only(engine)) return Error{std::string(kReadOnlyCopy)};
    return check_copy_target(engine, statement);
}

QueryResult copy_from_client(Engine& engine, const CopyStatement& statement,
                             std::string_view data) {
    // Declared outside the lambda because the answer is needed after the statement's scope has
    // ended.
    bool may_checkpoint = false;
    // The lambda bounds the lifetime of the StatementScope: it is destroyed before the checkpoint
    // below is considered.
    QueryResult result = [&] {
        StatementScope scope(engine);
        Result<std::uint64_t> stored = load_copy_data(engine, statement, data);
        // Read while the scope is open, when the innermost frame is still the one of this
        // statement.
        may_checkpoint = engine.statement().nesting.frames.back().may_checkpoint;
        // Tells the scope whether the load succeeded; a failed load must not end as a successful
        // statement.
        scope.finish(stored.ok());
        return stored ? copy_tag(*stored) : QueryResult::error(stored.error());
    }();
    // Runs only after a successful load and outside the statement, and only if its frame allowed a
    // checkpoint.
    if (may_checkpoint && result.ok) checkpoint_when_due(engine);
    return result;
}

Result<CopyOutData> copy_to_client(Engine& engine, const CopyStatement& statement) {
    Result<CopySource> source = copy_source(engine, statement);
    if (!source) return Error{source.error()};
    apply_date_style(*source);
    CopyOutData out;
    out.data = render(*source, statement.options, &out.line_ends);
    // Leaves out the header, while line_ends includes it: two rows under HEADER give rows = 2 and
    // three line ends.
    out.rows = source->rows.size();
    out.columns = source->columns.size();
    return out;
}

}  // namespace kivdb
