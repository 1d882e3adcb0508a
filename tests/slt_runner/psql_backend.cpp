// Running script records on a throw-away server through psql.
#include "slt_runner/psql_backend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/query_result.h"
#include "slt_runner/libpq_client.h"
#include "slt_runner/psql_output.h"

namespace kivdb::test {
namespace {

// Only for this run's throw-away server.
constexpr std::string_view kAdminPassword = "slt-admin-Pw7";
// A record that takes longer is taken as hung: an unterminated quote keeps psql waiting.
constexpr auto kRecordLimit = std::chrono::seconds(120);

// A pipe may take only part of the data, so this loops until all is written. A closed pipe comes
// back as an error only while SIGPIPE is ignored; otherwise the signal ends the process.
Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Error{"psql stopped reading its input"};
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

SqlOutcome failure(std::string error) {
    SqlOutcome out;
    out.ok = false;
    out.error = std::move(error);
    return out;
}

// What psql prints for a NULL. psql drops bytes that are not UTF-8, so the engine's own mark
// cannot pass through it; this one is valid UTF-8 that no test stores.
constexpr std::string_view kPsqlNull = "\u2400NULL\u2400";

// Turns psql's CSV into an outcome with rows only; the tag and column count keep their defaults.
SqlOutcome rows_outcome(std::string_view csv) {
    SqlOutcome out;
    out.rows = parse_csv_rows(csv);
    for (auto& row : out.rows) {
        for (std::string& cell : row) {
            // Puts back the mark the rest of the runner knows a NULL by.
            if (cell == kPsqlNull) cell = kNullCell;
        }
    }
    return out;
}

}  // namespace

Result<std::unique_ptr<PsqlBackend>> PsqlBackend::start(const PsqlSettings& settings) {
    std::string pattern = (std::filesystem::temp_directory_path() / "slt-psql-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return Error{"cannot create a temporary directory"};
    // From here on the backend owns the directory, and its destructor removes it on an early
    // return.
    std::unique_ptr<PsqlBackend> backend(new PsqlBackend(settings, pattern));
    auto server = TestServer::start({settings.server_binary, pattern, std::string(kAdminPassword)});
    if (!server) {
        // Without this the destructor would delete the directory along with whatever the failed
        // server left in it.
        backend->keep_work_dir();
        return Error{server.error()};
    }
    backend->server_ = std::move(*server);
    return backend;
}

// The client goes first, then the server, and the directory last, since the session keeps its
// stderr file there.
PsqlBackend::~PsqlBackend() {
    session_.reset();
    server_.reset();
    if (!keep_) {
        std::error_code ec;
        std::filesystem::remove_all(work_dir_, ec);
    }
}

// -X skips startup files; -q and -t leave out notices of success, headers and footers, so stdout
// holds only data. The long-lived session must not stop on errors, or the first failing record
// would end it for the later ones.
std::vector<std::string> PsqlBackend::psql_command(bool stop_on_error) const {
    return {settings_.psql_binary,
            "-X",
            "-q",
            "-t",
            "--csv",
            "-P",
            "null=" + std::string(kPsqlNull),
            "-v",
            stop_on_error ? "ON_ERROR_STOP=1" : "ON_ERROR_STOP=0",
            "-d",
            connection_string()};
}

// Needs a started server, whose port it reads on each call. The password is left out: psql gets it
// from its environment, and execute adds it for libpq.
std::string PsqlBackend::connection_string() const {
    return "host=127.0.0.1 port=" + std::to_string(server_->port()) +
           " user=admin dbname=kivdb connect_timeout=10";
}

// The emptied PGOPTIONS and the null startup file keep the user's own settings from changing the
// results.
std::vector<std::pair<std::string, std::string>> PsqlBackend::psql_environment() const {
    return {
        {"PGPASSWORD", std::string(kAdminPassword)}, {"PGOPTIONS", ""}, {"PSQLRC", "/dev/null"}};
}

Status PsqlBackend::open_session() {
    SpawnSpec spec;
    spec.argv = psql_command(false);
    spec.env = psql_environment();
    spec.pipe_stdin = true;
    spec.pipe_stdout = true;
    spec.stderr_path = work_dir_ + "/psql-session.err";
    auto child = ChildProcess::spawn(spec);
    if (!child) return Error{child.error()};
    session_ = std::move(*child);
    // Bytes left from an earlier session would be taken for the new session's first reply.
    pending_.clear();
    return ok_status();
}

SqlOutcome PsqlBackend::execute(std::string_view sql, bool with_tag) {
    // After a crash every record would fail slowly, one refused psql at a time; fail at once
    // and name the cause.
    if (const auto status = server_->exit_status()) {
        return failure("the server has exited with status " + std::to_string(*status) + "; see " +
                       server_->log_path());
    }
    if (with_tag) {
        return run_over_libpq(connection_string() + " password=" + std::string(kAdminPassword),
                              sql);
    }
    // In the session psql would split the text at semicolons and send the statements one by one;
    // -c sends it as one request. "SELECT 1;" stays in the session, "SELECT 1; SELECT 2" goes
    // alone.
    return has_inner_semicolon(sql) ? run_alone(sql) : run_in_session(sql);
}

// Sends one record and reads until its end line arrives. The session is opened on demand: for the
// first record, after a failure below that dropped it, and after restart().
SqlOutcome PsqlBackend::run_in_session(std::string_view sql) {
    if (!session_) {
        if (const Status opened = open_session(); !opened) return failure(opened.error());
    }
    std::string input = session_statement(sql);
    // The status commands follow each statement, as they print the end line that the loop below
    // waits for.
    input += session_status_commands();
    if (const Status sent = write_all(session_->stdin_fd(), input); !sent) {
        // The next record then opens a new session, without the settings made in this one.
        session_.reset();
        return failure(sent.error() + ": " + read_file_text(work_dir_ + "/psql-session.err"));
    }

    // Set once per record, so output that trickles in does not extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (true) {
        std::size_t consumed = 0;
        // Looks at the buffer before waiting, as a whole reply may already be there. Only the
        // consumed bytes are erased; what follows them is kept.
        if (auto reply = take_session_reply(pending_, consumed)) {
            pending_.erase(0, consumed);
            return reply->ok ? rows_outcome(reply->output) : failure(reply->error);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{session_->stdout_fd(), POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) == 0) {
            // The session cannot be used again: a late answer would be read as the reply to the
            // next record.
            session_.reset();
            return failure("no answer from psql within 120 s");
        }
        char buf[65536];
        const ssize_t n = read(session_->stdout_fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file, so psql has exited; its stderr file tells why.
        if (n <= 0) {
            session_.reset();
            return failure("psql ended: " +
                           psql_error_text(read_file_text(work_dir_ + "/psql-session.err")));
        }
        // A read may end in the middle of a line, so pieces gather here until the reply is
        // complete.
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

// Runs the record in its own psql and judges it by the exit status. Settings made in the shared
// session do not apply here, nor do those made here reach it.
SqlOutcome PsqlBackend::run_alone(std::string_view sql) {
    SpawnSpec spec;
    spec.argv = psql_command(true);
    spec.argv.emplace_back("-c");
    spec.argv.emplace_back(sql);
    spec.env = psql_environment();
    const std::string out_path = work_dir_ + "/psql-c.out";
    const std::string err_path = work_dir_ + "/psql-c.err";
    std::error_code ec;
    // These paths are reused, so an earlier record's output is removed first.
    std::filesystem::remove(out_path, ec);
    std::filesystem::remove(err_path, ec);
    spec.stdout_path = out_path;
    spec.stderr_path = err_path;
    auto child = ChildProcess::spawn(spec);
    if (!child) return failure(child.error());
    const auto status = child->wait_exit(kRecordLimit);
    if (!status) return failure("psql -c " + status.error());
    // On failure, rows printed by earlier statements of the record are dropped.
    if (*status != 0) return failure(psql_error_text(read_file_text(err_path)));
    return rows_outcome(read_file_text(out_path));
}

Status PsqlBackend::restart() {
    // The session's connection would not survive the restart. The next record that needs a session
    // opens a new one.
    session_.reset();
    return server_->restart();
}

}  // namespace kivdb::test
