// slt_runner: runs sqllogictest scripts against the engine in this process (default) or
// against a fresh qorkivdb-server through psql (--psql).
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slt_runner/in_process_backend.h"
#include "slt_runner/psql_backend.h"
#include "slt_runner/script.h"
#include "slt_runner/script_runner.h"

namespace {

using namespace kivdb::test;

// The names skipif/onlyif lines see: the engine in-process, and the same engine behind the
// server's statement entry (which adds speed mode's rows to SHOW ALL) through psql.
constexpr std::string_view kEngineName = "qorkivdb";
constexpr std::string_view kServerEngineName = "qorkivdb-server";

constexpr std::string_view kUsage =
    "usage: slt_runner [--psql [--server=PATH] [--psql-bin=PATH]] FILE.slt...\n";

struct Options {
    bool psql = false;
    PsqlSettings psql_settings;
    std::vector<std::string> files;
};

// The server built beside this runner: <build>/tests/slt_runner -> <build>/server/qorkivdb-server.
std::string default_server_binary() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "qorkivdb-server";
    return (self.parent_path().parent_path() / "server" / "qorkivdb-server").string();
}

bool parse_options(int argc, char** argv, Options& options) {
    options.psql_settings.server_binary = default_server_binary();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--psql") {
            options.psql = true;
        } else if (arg.starts_with("--server=")) {
            options.psql_settings.server_binary = arg.substr(9);
        } else if (arg.starts_with("--psql-bin=")) {
            options.psql_settings.psql_binary = arg.substr(11);
        } else if (arg.starts_with("--")) {
            std::cerr << "slt_runner: unknown option " << arg << "\n" << kUsage;
            return false;
        } else {
            options.files.emplace_back(arg);
        }
    }
    if (options.files.empty()) {
        std::cerr << kUsage;
        return false;
    }
    return true;
}

// Runs one file on a fresh backend; prints its failures and adds to the totals.
void run_file(const std::string& file, const Options& options, RunReport& totals) {
    auto script = load_script(file);
    if (!script) {
        std::cout << script.error() << "\n";
        ++totals.failed;
        return;
    }
    std::unique_ptr<SqlBackend> backend;
    PsqlBackend* psql = nullptr;
    if (options.psql) {
        auto started = PsqlBackend::start(options.psql_settings);
        if (!started) {
            std::cout << file << ": cannot start the server: " << started.error() << "\n";
            ++totals.failed;
            return;
        }
        psql = started->get();
        backend = std::move(*started);
    } else {
        backend = std::make_unique<InProcessBackend>();
    }
    const RunReport report =
        run_script(*script, *backend, options.psql ? kServerEngineName : kEngineName);
    for (const RecordFailure& failure : report.failures) std::cout << describe(failure) << "\n";
    if (psql != nullptr && report.failed > 0) {
        psql->keep_work_dir();
        std::cout << "server log: " << psql->server_log() << "\n";
    }
    totals.passed += report.passed;
    totals.failed += report.failed;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    // A psql that dies mid-record must fail that record, not end the runner.
    if (options.psql) signal(SIGPIPE, SIG_IGN);

    RunReport totals;
    for (const std::string& file : options.files) run_file(file, options, totals);
    std::cout << totals.passed << " passed, " << totals.failed << " failed\n";
    return totals.failed == 0 ? 0 : 1;
}
