// slt_runner: runs sqllogictest scripts against the engine in this process (default) or
// against a fresh qorkivdb-server through psql (--psql).
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slt_runner/in_process_backend.h"
#include "slt_runner/script.h"
#include "slt_runner/script_runner.h"

namespace {

using namespace kivdb::test;

// The name skipif/onlyif lines see; both modes run this engine.
constexpr std::string_view kEngineName = "qorkivdb";

struct Options {
    bool psql = false;
    std::vector<std::string> files;
};

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--psql") {
            options.psql = true;
        } else if (arg.starts_with("--")) {
            std::cerr << "slt_runner: unknown option " << arg << "\n";
            return false;
        } else {
            options.files.emplace_back(arg);
        }
    }
    if (options.files.empty()) {
        std::cerr << "usage: slt_runner [--psql] FILE.slt...\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    if (options.psql) {
        std::cerr << "slt_runner: psql mode is not available in this build\n";
        return 2;
    }

    std::size_t passed = 0;
    std::size_t failed = 0;
    for (const std::string& file : options.files) {
        auto script = load_script(file);
        if (!script) {
            std::cout << script.error() << "\n";
            ++failed;
            continue;
        }
        InProcessBackend backend;
        const RunReport report = run_script(*script, backend, kEngineName);
        for (const RecordFailure& failure : report.failures) std::cout << describe(failure) << "\n";
        passed += report.passed;
        failed += report.failed;
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
