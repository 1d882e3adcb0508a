// Starting and stopping the throw-away server of the psql mode.
#include "slt_runner/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace kivdb::test {
namespace {

// Start-up includes certificate generation and recovery; under sanitizers it is slow.
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr std::string_view kListeningLine = "Listening on port ";
constexpr std::string_view kReadyLine = "[QORDB] Ready for connections.";

// Leases a drawn port to this run for a while, in the directory scripts/free_port.py uses, so
// tests started side by side never hand out the same port before its server binds it. A lease
// older than the limit belongs to a run long over.
bool take_port_lease(int port) {
    constexpr auto kLeaseLimit = std::chrono::seconds(900);
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec) / "qorkivdb-port-leases";
    fs::create_directories(dir, ec);
    fs::permissions(dir, fs::perms::all, ec);
    const fs::path lease = dir / std::to_string(port);
    const auto stamped = fs::last_write_time(lease, ec);
    if (!ec && fs::file_time_type::clock::now() - stamped > kLeaseLimit) fs::remove(lease, ec);
    const int fd = open(lease.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A port nothing listens on right now, drawn below the kernel's ephemeral range: a port the
// kernel picked could become the local end of another test's outgoing connection first.
Result<int> free_port() {
    constexpr int kFirst = 20000;
    constexpr int kLast = 32000;
    constexpr int kTries = 1000;
    std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> ports{kFirst, kLast - 1};
    for (int i = 0; i < kTries; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return Error{"cannot create a socket"};
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        const int port = ports(pick);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok && take_port_lease(port)) return port;
    }
    return Error{"cannot find a free port"};
}

// The port the server announces; it moves to the next free port when the asked one is taken.
std::optional<int> announced_port(const std::string& log) {
    const std::size_t at = log.rfind(kListeningLine);
    if (at == std::string::npos) return std::nullopt;
    const char* begin = log.data() + at + kListeningLine.size();
    int port = 0;
    const auto [end, ec] = std::from_chars(begin, log.data() + log.size(), port);
    if (ec != std::errc{}) return std::nullopt;
    return port;
}

std::string log_tail(const std::string& log) {
    constexpr std::size_t kTail = 2000;
    return log.size() <= kTail ? log : "..." + log.substr(log.size() - kTail);
}

}  // namespace

Result<TestServer> TestServer::start(TestServerSettings settings) {
    namespace fs = std::filesystem;
    const fs::path dir = settings.work_dir;
    std::error_code ec;
    fs::create_directories(dir / "data", ec);
    fs::create_directories(dir / "tls", ec);
    if (ec) return Error{"cannot create " + dir.string() + ": " + ec.message()};
    std::ofstream conf(dir / "kivdb.conf");
    // The side doors stay off: servers of parallel tests would contend for their ports.
    conf << "[doors]\nrest_port = 0\nmysql_port = 0\nredis_ports =\ntns_ports =\n"
         << "mongo_ports =\ntds_ports =\n"
         << "[server]\n"
         << "data_dir = " << (dir / "data").string() << "\n"
         << "[security]\n"
         << "require_auth = true\n"
         << "tls_dir = \"" << (dir / "tls").string() << "\"\n"
         << "admin_password = \"" << settings.admin_password << "\"\n";
    if (!conf) return Error{"cannot write the server configuration in " + dir.string()};
    conf.close();

    TestServer server(std::move(settings));
    const Status launched = server.launch();
    if (!launched) return Error{launched.error()};
    return server;
}

std::string TestServer::log_path() const {
    return (std::filesystem::path(settings_.work_dir) / "server.log").string();
}

Status TestServer::launch() {
    const auto port = free_port();
    const auto studio_port = free_port();
    if (!port || !studio_port) return Error{"cannot find a free port"};
    const std::filesystem::path dir = settings_.work_dir;
    SpawnSpec spec;
    spec.argv = {settings_.binary,
                 "--config",
                 (dir / "kivdb.conf").string(),
                 "--port=" + std::to_string(*port),
                 "--studio-port=" + std::to_string(*studio_port),
                 "--data-dir=" + (dir / "data").string()};
    spec.env = {{"VELTRA_NO_UPDATE_CHECK", "1"}};
    spec.cwd = dir.string();
    spec.stdout_path = log_path();
    spec.stderr_path = log_path();
    // The log grows across restarts; only this start's lines count.
    const std::size_t log_start = read_file_text(log_path()).size();
    auto child = ChildProcess::spawn(spec);
    if (!child) return Error{child.error()};
    process_ = std::move(*child);

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string log = read_file_text(log_path()).substr(log_start);
        if (const auto status = process_->poll_exit()) {
            return Error{"server exited during start-up with status " + std::to_string(*status) +
                         "; log:\n" + log_tail(log)};
        }
        if (log.find(kReadyLine) != std::string::npos) {
            port_ = announced_port(log).value_or(*port);
            return ok_status();
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    stop();
    return Error{"server was not ready for connections within 60 s; log:\n" +
                 log_tail(read_file_text(log_path()))};
}

Status TestServer::restart() {
    stop();
    return launch();
}

void TestServer::stop() {
    if (process_) process_->stop(kStopGrace);
    process_.reset();
}

}  // namespace kivdb::test
