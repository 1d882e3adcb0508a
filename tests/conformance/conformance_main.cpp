// conformance_runner: runs the public sqllogictest corpus (select1.test, select2.test and the
// many-table joins of select5.test) through the engine in this process and compares the failing
// records with the expected-failure list. A record refused for working memory fails the run even
// when listed: the corpus's tables are small, so such a refusal is a bad plan, not a missing
// feature. Exit status: 0 when every failure is listed, 1 otherwise, 77 (skip) when the corpus
// is absent.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "slt_runner/expected_failures.h"
#include "slt_runner/in_process_backend.h"
#include "slt_runner/script.h"
#include "slt_runner/script_runner.h"

namespace {

using namespace kivdb::test;

constexpr int kSkipped = 77;
// The corpus's results were computed by several engines; PostgreSQL's branch is ours.
constexpr std::string_view kEngineName = "postgresql";
constexpr const char* kCorpusFiles[] = {"select1.test", "select2.test", "select5.test"};
// The statement budget's refusal for working memory.
constexpr std::string_view kMemoryRefusal = "out of memory: statement needs more than";
// Unexpected failures printed in full; the rest are only counted.
constexpr std::size_t kShownFailures = 20;

constexpr std::string_view kListHeader =
    "# Conformance records that fail today, one per line: <file>:<line> <reason>.\n"
    "# Regenerate with: conformance_runner --corpus=DIR --expected=THIS_FILE --write-expected\n";

struct Options {
    std::string corpus;
    std::string expected;
    bool write_expected = false;
};

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--corpus=")) {
            options.corpus = arg.substr(9);
        } else if (arg.starts_with("--expected=")) {
            options.expected = arg.substr(11);
        } else if (arg == "--write-expected") {
            options.write_expected = true;
        } else {
            std::cerr << "conformance_runner: unknown argument " << arg << "\n";
            return false;
        }
    }
    if (options.corpus.empty() || options.expected.empty()) {
        std::cerr << "usage: conformance_runner --corpus=DIR --expected=FILE [--write-expected]\n";
        return false;
    }
    return true;
}

kivdb::Result<ExpectedFailures> read_expected(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kivdb::Error{path + ": cannot open"};
    std::stringstream text;
    text << in.rdbuf();
    auto list = parse_expected_failures(text.str());
    if (!list) return kivdb::Error{path + ": " + list.error()};
    return list;
}

// Runs every corpus file; a file that cannot be parsed is an error of the whole run.
kivdb::Result<RunReport> run_corpus(const std::string& dir) {
    RunReport total;
    for (const char* name : kCorpusFiles) {
        auto script = load_script(dir + "/" + name);
        if (!script) return kivdb::Error{script.error()};
        InProcessBackend backend;
        RunReport report = run_script(*script, backend, kEngineName);
        std::cout << name << ": " << report.passed << " passed, " << report.failed << " failed\n";
        total.passed += report.passed;
        total.failed += report.failed;
        total.skipped += report.skipped;
        for (auto& f : report.failures) total.failures.push_back(std::move(f));
    }
    return total;
}

// Prints every record refused for working memory; true when there is none.
bool within_memory_budget(const RunReport& report) {
    bool within = true;
    for (const RecordFailure& failure : report.failures) {
        if (failure.detail.find(kMemoryRefusal) == std::string::npos) continue;
        std::cout << "OVER THE MEMORY BUDGET " << describe(failure) << "\n";
        within = false;
    }
    return within;
}

int report_diff(const RunReport& report, const ExpectedFailures& expected) {
    const bool within_budget = within_memory_budget(report);
    const ConformanceDiff diff = diff_failures(report.failures, expected);
    for (std::size_t i = 0; i < diff.unexpected.size() && i < kShownFailures; ++i) {
        std::cout << "NEW FAILURE " << describe(*diff.unexpected[i]) << "\n";
    }
    if (diff.unexpected.size() > kShownFailures) {
        std::cout << "... and " << diff.unexpected.size() - kShownFailures
                  << " more new failures\n";
    }
    for (const std::string& key : diff.now_passing) {
        std::cout << "now passes (remove from the expected-failure list): " << key << "\n";
    }
    std::cout << report.passed << " passed, " << report.failed << " failed ("
              << report.failed - diff.unexpected.size() << " expected, " << diff.unexpected.size()
              << " new), " << diff.now_passing.size() << " listed records now pass\n";
    return diff.unexpected.empty() && within_budget ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) return 2;
    std::error_code ec;
    if (!std::filesystem::is_directory(options.corpus, ec)) {
        std::cout << "conformance corpus not found at " << options.corpus << "; skipped\n";
        return kSkipped;
    }
    const auto report = run_corpus(options.corpus);
    if (!report) {
        std::cerr << report.error() << "\n";
        return 1;
    }
    if (options.write_expected) {
        std::ofstream out(options.expected, std::ios::binary | std::ios::trunc);
        out << kListHeader << format_expected_failures(report->failures);
        std::cout << "wrote " << report->failures.size() << " records to " << options.expected
                  << "\n";
        return out ? 0 : 1;
    }
    const auto expected = read_expected(options.expected);
    if (!expected) {
        std::cerr << expected.error() << "\n";
        return 1;
    }
    return report_diff(*report, *expected);
}
