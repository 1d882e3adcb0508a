// COPY ... TO STDOUT: CopyOutResponse, one CopyData per row, CopyDone and the command tag.
#include "pg/copy_out.h"

#include <memory>
#include <optional>
#include <utility>

#include "dml/copy.h"
#include "pg/backend_messages.h"
#include "pg/copy_lock.h"
#include "state/engine.h"
#include "dml/read_view.h"
#include "statement/shared_reads.h"
#include "t1000/t1000_kernel.h"

namespace qorkiv {

namespace {

// Output beyond this size is written before more is encoded, so that a large table does not
// sit in memory twice.
constexpr std::size_t kFlushBytes = 1 << 20;

void append_copy_out_response(std::string& out, std::size_t columns) {
    out.push_back('H');
    append_int32(out, static_cast<std::int32_t>(4 + 1 + 2 + 2 * columns));
    out.push_back('\0');  // text format
    append_int16(out, static_cast<std::int16_t>(columns));
    for (std::size_t c = 0; c < columns; ++c) append_int16(out, 0);
}

void append_copy_data(std::string& out, std::string_view bytes) {
    out.push_back('d');
    append_int32(out, static_cast<std::int32_t>(bytes.size() + 4));
    out.append(bytes);
}

bool flush(SessionIo& io, SessionState& state) {
    const bool written = io.stream.write_all(state.output);
    state.output.clear();
    return written;
}

// The rows of a session that is not the writer, rendered from the committed state without the
// engine lock (dml/read_view.h); nullopt when the COPY must take the lock: its query is
// one that may write, or no view may be used.
std::optional<kivdb::Result<kivdb::CopyOutData>> copy_from_view(
    const kivdb::CopyStatement& statement, const SessionState& state,
    const SessionContext& context) {
    kivdb::EngineHandle& handle = *context.engine;
    if (handle.in_transaction(state.connection_id)) return std::nullopt;
    kivdb::Result<std::shared_ptr<kivdb::Engine>> view = kivdb::committed_read_view(handle);
    if (!view) return kivdb::Result<kivdb::CopyOutData>(kivdb::Error{view.error()});
    if (!*view) return std::nullopt;
    kivdb::Engine& engine = **view;
    if (!statement.query.empty() && !kivdb::runs_as_shared_read(engine, statement.query)) {
        return std::nullopt;
    }
    kivdb::StatementContext reader;
    const kivdb::ReaderScope scope(engine, reader);
    return kivdb::copy_to_client(engine, statement);
}

// The rows of a session whose T1000 transaction is open on its kernel, rendered there as its
// SELECT reads them; nullopt for any other session.
std::optional<kivdb::Result<kivdb::CopyOutData>> copy_from_kernel(
    const kivdb::CopyStatement& statement, SessionState& state, const SessionContext& context) {
    if (!context.t1000 || !state.t1000 || !t1000_copies_on_kernel(*state.t1000)) {
        return std::nullopt;
    }
    return t1000_copy_out(*context.t1000, *state.t1000, statement);
}

}  // namespace

bool run_copy_out(const kivdb::CopyStatement& statement, SessionIo& io, SessionState& state,
                  const SessionContext& context) {
    std::optional<kivdb::Result<kivdb::CopyOutData>> viewed =
        copy_from_kernel(statement, state, context);
    if (!viewed) viewed = copy_from_view(statement, state, context);
    kivdb::Result<kivdb::CopyOutData> rendered =
        viewed ? std::move(*viewed)
               : run_copy_locked<kivdb::CopyOutData>(
                     *context.engine, state.connection_id,
                     [&](kivdb::Engine& engine) { return kivdb::copy_to_client(engine, statement); });
    if (!rendered) {
        state.output += encode_result_text(kivdb::QueryResult::error(rendered.error()));
        return true;
    }
    append_copy_out_response(state.output, rendered->columns);
    const std::string_view data = rendered->data;
    std::size_t start = 0;
    for (std::size_t end : rendered->line_ends) {
        append_copy_data(state.output, data.substr(start, end - start));
        start = end;
        if (state.output.size() >= kFlushBytes && !flush(io, state)) return false;
    }
    state.output.push_back('c');
    append_int32(state.output, 4);
    append_command_complete(state.output, "COPY " + std::to_string(rendered->rows));
    return true;
}

}  // namespace qorkiv
