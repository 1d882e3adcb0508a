// A throw-away qorkivdb-server for the psql mode: its own work directory (configuration, data,
// TLS files, log), free ports, a configured administrator password.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "slt_runner/subprocess.h"

namespace kivdb::test {

struct TestServerSettings {
    std::string binary;    // path of qorkivdb-server
    std::string work_dir;  // existing, empty directory owned by the caller
    std::string admin_password;
};

class TestServer {
  public:
    // Writes the configuration, starts the server and waits until it accepts connections.
    static Result<TestServer> start(TestServerSettings settings);

    TestServer(TestServer&&) = default;
    TestServer& operator=(TestServer&&) = default;
    ~TestServer() { stop(); }

    // Stops the server and starts it again on the same data directory.
    Status restart();
    void stop();

    // The server's exit status once it has ended on its own; nothing while it runs.
    std::optional<int> exit_status() { return process_ ? process_->poll_exit() : std::nullopt; }

    int port() const { return port_; }
    std::string log_path() const;

  private:
    explicit TestServer(TestServerSettings settings) : settings_(std::move(settings)) {}
    Status launch();

    TestServerSettings settings_;
    std::optional<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace kivdb::test
