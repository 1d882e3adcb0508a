// The diagnostic report of "--diag": checks that most often keep the server from starting.
#include "main/diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text_util.h"
#include "main/listener.h"
#include "studio/studio_page.h"

namespace qorkiv {

namespace {

// Tallies of one report: each check raises pass or fail by one, and fail alone decides the verdict
// and the exit status.
struct Counters {
    std::uint32_t pass = 0;
    std::uint32_t fail = 0;
    std::uint32_t warn = 0;
};

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// realpath fails for a path that does not exist, so a missing data directory is shown as it was
// configured.
std::string resolved_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return path;
    return kivdb::sanitize_utf8(buffer);
}

// A failure shows as "?" and does not count against the report.
std::string working_directory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return "?";
    return kivdb::sanitize_utf8(buffer);
}

void print_header(const LineSink& out) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    out("");
    out("╔" + repeat("═", 59) + "╗");
    out("║        VELTRA v1.4.0 — DIAGNOSTIC REPORT                ║");
    // The time is printed as plain seconds since the Unix epoch, with 0 for a clock set before
    // 1970.
    out("║        " + std::to_string(secs > 0 ? secs : 0) + "                                  ║");
    out("╚" + repeat("═", 59) + "╝");
    out("");
}

// The test uses the configured path; resolved serves only for display. Every stat error lands in
// the missing branch, and nothing is created here.
void check_data_dir(const ServerConfig& config, const std::string& resolved, Counters& counters,
                    const LineSink& out) {
    struct stat info {};
    if (::stat(config.data_dir.c_str(), &info) == 0) {
        out("  ✅ D1  Data directory EXISTS: " + resolved);
        ++counters.pass;
        return;
    }
    out("  ❌ D1  Data directory MISSING: " + resolved);
    out("         Run the server once to create it, or check --data-dir=<path>");
    ++counters.fail;
}

// Tests the port by really binding and listening on it, then letting it go. Whatever error the
// bind gives counts as a failure, with the system's text after BUSY. A server that is already
// listening on the port therefore makes this check fail.
void check_port(const ListenAddress& address, std::uint16_t port, std::string_view label,
                Counters& counters, const LineSink& out) {
    const std::string head = "D9  Port " + std::to_string(port) + " (" + std::string(label) + ")";
    const auto probe = probe_port(address, port);
    if (probe) {
        out("  ✅ " + head + " AVAILABLE");
        ++counters.pass;
        return;
    }
    out("  ❌ " + head + " BUSY: " + probe.error());
    out("         Another process is using this port. Kill it or change --port=");
    ++counters.fail;
}

}  // namespace

// Runs every check even after one has failed, so a single report shows all the problems. A full
// pass counts 5: the directory, three ports and the embedded page. With the directory missing and
// one port taken it reads 3 PASS and 2 FAIL, and the status is 1.
int run_diagnostics(const ServerConfig& config, const LineSink& out) {
    Counters counters;
    const std::string resolved = resolved_path(config.data_dir);
    print_header(out);
    check_data_dir(config, resolved, counters, out);
    check_port(config.listen_address, config.port, "PG wire", counters, out);
    check_port(config.studio_bind, config.studio_port, "Studio", counters, out);
    // This port is fixed here, while the two above come from the configuration.
    check_port(config.listen_address, 3306, "MySQL", counters, out);
    // The page is part of the program, so this line counts as a pass without a test; its size is
    // there for the reader.
    out("  ✅ D10 Studio HTML embedded (" + std::to_string(studio_page_html().size()) + " bytes)");
    ++counters.pass;
    // The D11 and D12 lines are information only and leave the counters alone.
    out("  ℹ️  D11 Working directory: " + working_directory());
    out("         data_dir resolves to: " + resolved);
    out("  ℹ️  D12 OS: linux / arch: x86_64");
    out("");
    out(repeat("═", 59));
    out("  RESULTS: " + std::to_string(counters.pass) + " PASS  " + std::to_string(counters.fail) +
        " FAIL  " + std::to_string(counters.warn) + " WARN");
    if (counters.fail == 0) {
        out("  ✅ ALL CHECKS PASSED — Server should start normally.");
    } else {
        out("  ❌ " + std::to_string(counters.fail) +
            " PROBLEM(S) FOUND — Fix the items marked ❌ above.");
    }
    out(repeat("═", 59));
    out("");
    return counters.fail > 0 ? 1 : 0;
}

}  // namespace qorkiv
