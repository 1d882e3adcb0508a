// COPY ... TO STDOUT: CopyOutResponse, one CopyData per row, CopyDone and the command tag.
#include "pg/copy_out.h"

#include "dml/copy.h"
#include "pg/backend_messages.h"
#include "pg/copy_lock.h"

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

}  // namespace

bool run_copy_out(const kivdb::CopyStatement& statement, SessionIo& io, SessionState& state,
                  const SessionContext& context) {
    kivdb::Result<kivdb::CopyOutData> rendered = run_copy_locked<kivdb::CopyOutData>(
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
