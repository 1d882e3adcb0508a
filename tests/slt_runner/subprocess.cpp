// posix_spawn-based child processes with files or pipes for their standard streams.
#include "slt_runner/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Children are started with posix_spawnp and held by a move-only handle that owns the pid and the
// parent's pipe ends. spawn gathers the redirections in a SpawnPlan, builds argument and
// environment arrays, and launches. A pid can be reaped once, so poll_exit caches the status it
// collects; wait_exit, stop and release ask it first and signal the pid while it is still
// unreaped.
extern char** environ;

namespace kivdb::test {
namespace {

// waitpid has no timeout, so the bounded waits alternate between a non-blocking poll and this
// sleep.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// This process's environment with the overrides replacing same-named entries.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        // For an entry without '=', find gives npos and the whole entry counts as its name.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : overrides) replaced = replaced || key == name;
        if (!replaced) env.emplace_back(entry);
    }
    // With A=0 inherited and A overridden to 1, the loop above drops A=0 and this adds A=1, so the
    // child does not see two values.
    for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

// The pointers refer to the strings' own buffers, so the vector must stay alive and unchanged
// until the spawn call returns. The closing null marks the end of the array for exec.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Owns the spawn attributes for one spawn call and the parent's ends of the pipes.
class SpawnPlan {
  public:
    SpawnPlan() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions_);
        // The child has its own duplicates by now. If the parent kept the write end of the stdout
        // pipe open, reading that pipe would not reach end of file.
        for (int fd : child_ends_) close(fd);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    // A pipe whose child end becomes `target`; returns the parent's end, or -1.
    int add_pipe(int target, bool child_reads) {
        int fds[2];
        // Close-on-exec keeps the original descriptors from leaking into this child or others; the
        // dup2 copy at `target` lacks the flag and survives exec.
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
        const int child_end = child_reads ? fds[0] : fds[1];
        child_ends_.push_back(child_end);
        posix_spawn_file_actions_adddup2(&actions_, child_end, target);
        return child_reads ? fds[1] : fds[0];
    }
    void add_file(int target, const std::string& path) {
        // Append mode lets stdout and stderr name the same file without overwriting each other,
        // and keeps what earlier runs wrote.
        posix_spawn_file_actions_addopen(&actions_, target, path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    void add_cwd(const std::string& dir) {
        posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str());
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    std::vector<int> child_ends_;
};

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const SpawnSpec& spec) {
    ChildProcess child;
    SpawnPlan plan;
    // On failure the -1 stays in the handle, and release skips negative descriptors.
    if (spec.pipe_stdin && (child.stdin_fd_ = plan.add_pipe(STDIN_FILENO, true)) < 0) {
        return Error{"cannot create a pipe: " + std::string(std::strerror(errno))};
    }
    if (spec.pipe_stdout && (child.stdout_fd_ = plan.add_pipe(STDOUT_FILENO, false)) < 0) {
        return Error{"cannot create a pipe: " + std::string(std::strerror(errno))};
    }
    if (!spec.pipe_stdout && !spec.stdout_path.empty())
        plan.add_file(STDOUT_FILENO, spec.stdout_path);
    if (!spec.stderr_path.empty()) plan.add_file(STDERR_FILENO, spec.stderr_path);
    // File actions run in the order added, so relative output paths resolve against the parent's
    // directory, before the child changes to its own.
    if (!spec.cwd.empty()) plan.add_cwd(spec.cwd);

    // The spawn call wants mutable char pointers, hence copies of the const spec.
    std::vector<std::string> args = spec.argv;
    std::vector<std::string> env = child_environment(spec.env);
    auto argv = c_strings(args);
    auto envp = c_strings(env);
    const int rc =
        posix_spawnp(&child.pid_, argv[0], plan.actions(), nullptr, argv.data(), envp.data());
    // posix_spawnp returns the error number instead of setting errno.
    if (rc != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling an
        // unrelated process.
        child.pid_ = -1;
        return Error{"cannot start " + spec.argv[0] + ": " + std::strerror(rc)};
    }
    return child;
}

// The member initialisers have already made this handle empty, so the release inside the
// assignment finds nothing to do.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // A child already held here is killed and reaped before the new one is taken over.
        release();
        // Emptying the source keeps its destructor from killing the child that has just moved.
        pid_ = std::exchange(other.pid_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        stdout_fd_ = std::exchange(other.stdout_fd_, -1);
        exit_status_ = std::exchange(other.exit_status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    close_stdin();
    if (stdout_fd_ >= 0) close(stdout_fd_);
    stdout_fd_ = -1;
    if (pid_ > 0 && !poll_exit()) {
        kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait is short; it keeps a zombie from staying
        // behind.
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

void ChildProcess::close_stdin() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    // Makes a second call harmless; the number may by then belong to another open file.
    stdin_fd_ = -1;
}

std::optional<int> ChildProcess::poll_exit() {
    if (exit_status_ || pid_ <= 0) return exit_status_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // An exit code of 3 stays 3; death by SIGKILL (9) becomes 137.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exit_status_;
}

Result<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polling comes before the deadline check, so a child that has already ended yields its status
    // even with a zero limit.
    while (!poll_exit()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            stop(std::chrono::milliseconds(0));
            return Error{"timed out after " + std::to_string(limit.count() / 1000) + " s"};
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return *exit_status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || poll_exit()) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!poll_exit() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
    }
    if (!poll_exit()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Stored here because the pid is reaped; later poll_exit calls return 137 without waiting
        // on it.
        exit_status_ = 128 + SIGKILL;
    }
}

std::string read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kivdb::test
