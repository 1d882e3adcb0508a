// The engine in this process as a script backend: each statement goes to execute_sql.
#pragma once

#include <memory>

#include "lib/engine.h"
#include "slt_runner/script_runner.h"

namespace kivdb::test {

class InProcessBackend final : public SqlBackend {
  public:
    InProcessBackend();

    SqlOutcome execute(std::string_view sql) override;
    // Destroys the engine and builds a fresh one.
    Status restart() override;

  private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace kivdb::test
