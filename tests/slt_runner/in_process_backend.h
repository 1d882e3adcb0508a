// The engine in this process as a script backend: each statement goes to execute_sql.
#pragma once

#include <filesystem>
#include <memory>

#include "core/time_zone.h"
#include "slt_runner/script_runner.h"
#include "state/engine.h"

namespace kivdb::test {

class InProcessBackend final : public SqlBackend {
  public:
    // The engine keeps its log and checkpoint in a throw-away data directory.
    InProcessBackend();
    ~InProcessBackend() override;

    // The tag is the one the PostgreSQL door would end the answer with.
    SqlOutcome execute(std::string_view sql, bool with_tag) override;
    // Closes the engine and recovers a new one from the same data directory.
    Status restart() override;

  private:
    Status open_engine();

    std::filesystem::path data_dir_;
    std::unique_ptr<Engine> engine_;
    // The script's session zone, kept across restarts as a client's would be.
    SessionTimeZone zone_;
    std::uint64_t session_ = 0;  // the script's registry id
};

}  // namespace kivdb::test
