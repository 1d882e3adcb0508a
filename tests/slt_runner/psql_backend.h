// The real server as a script backend: a fresh qorkivdb-server in a temporary directory, with
// each record sent through psql as a user would.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "slt_runner/script_runner.h"
#include "slt_runner/subprocess.h"
#include "slt_runner/test_server.h"

namespace kivdb::test {

struct PsqlSettings {
    std::string server_binary;
    std::string psql_binary = "psql";
};

class PsqlBackend final : public SqlBackend {
  public:
    // Creates the work directory and starts the server; the directory is removed on destruction
    // unless keep_work_dir() was called.
    static Result<std::unique_ptr<PsqlBackend>> start(const PsqlSettings& settings);
    ~PsqlBackend() override;

    // Records go through one long-lived psql session, so session state carries from record to
    // record; a record with inner semicolons goes whole through its own `psql -c`. A record
    // whose tag is asked for goes through its own libpq connection instead, since psql prints
    // no tag of a row set: session settings of the psql session do not reach it.
    SqlOutcome execute(std::string_view sql, bool with_tag) override;
    // Restarts the server on the same data directory and reconnects.
    Status restart() override;

    void keep_work_dir() { keep_ = true; }
    const std::string& work_dir() const { return work_dir_; }
    std::string server_log() const { return server_->log_path(); }

  private:
    PsqlBackend(PsqlSettings settings, std::string work_dir)
        : settings_(std::move(settings)), work_dir_(std::move(work_dir)) {}

    std::string connection_string() const;
    std::vector<std::string> psql_command(bool stop_on_error) const;
    std::vector<std::pair<std::string, std::string>> psql_environment() const;
    Status open_session();
    SqlOutcome run_in_session(std::string_view sql);
    SqlOutcome run_alone(std::string_view sql);

    PsqlSettings settings_;
    std::string work_dir_;
    std::optional<TestServer> server_;
    std::optional<ChildProcess> session_;
    std::string pending_;  // session output read past the last reply
    bool keep_ = false;
};

}  // namespace kivdb::test
