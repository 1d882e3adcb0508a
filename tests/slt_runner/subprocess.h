// Child processes for the psql mode: spawning with redirected streams and bounded waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kivdb::test {

struct SpawnSpec {
    std::vector<std::string> argv;  // argv[0] is the program path
    std::vector<std::pair<std::string, std::string>>
        env;                  // set on top of this process's environment
    std::string cwd;          // empty: this process's directory
    std::string stdout_path;  // empty with pipe_stdout false: inherited
    std::string stderr_path;  // empty: inherited
    bool pipe_stdin = false;
    bool pipe_stdout = false;
};

// A running child. Destroying it kills the child (SIGKILL) if it still runs and reaps it.
class ChildProcess {
  public:
    static Result<ChildProcess> spawn(const SpawnSpec& spec);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return stdin_fd_; }
    int stdout_fd() const { return stdout_fd_; }
    void close_stdin();

    // Exit status once the child has ended (128 + the signal number when a signal ended it, as
    // shells report it), nothing while it runs.
    std::optional<int> poll_exit();
    // Waits up to `limit` for the child to end; kills it when the limit passes.
    Result<int> wait_exit(std::chrono::milliseconds limit);
    // SIGTERM, then SIGKILL after `grace`; always reaps.
    void stop(std::chrono::milliseconds grace);

  private:
    ChildProcess() = default;
    void release();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::optional<int> exit_status_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file_text(const std::string& path);

}  // namespace kivdb::test
