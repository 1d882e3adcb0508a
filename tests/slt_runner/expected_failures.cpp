// Reading, writing and diffing the conformance corpus's expected-failure list.
#include "slt_runner/expected_failures.h"

#include <set>

namespace kivdb::test {
namespace {

// Keeps listed reasons to one short line.
constexpr std::size_t kReasonLength = 60;

// Strips blanks and a '\r', so a list with CRLF line ends parses alike. Blank-only input gives an
// empty view; otherwise the result points into the caller's text.
std::string_view trim(std::string_view s) {
    const std::size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// Cuts at the first newline, then at kReasonLength bytes: a 70-byte line becomes its first 60
// bytes plus "...". One entry must stay on one line, or parsing the list again would take the rest
// for another entry.
std::string first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text.size() > kReasonLength) return std::string(text.substr(0, kReasonLength)) + "...";
    return std::string(text);
}

// Falls back to the whole detail when the marker is absent.
std::string error_of(const RecordFailure& failure) {
    // The detail reads "  expected ..., got error: <engine error>"; the list wants the error.
    constexpr std::string_view kMarker = "got error: ";
    const std::size_t at = failure.detail.find(kMarker);
    return at == std::string::npos ? failure.detail : failure.detail.substr(at + kMarker.size());
}

}  // namespace

// Stops at the first malformed line and returns no partial list. Blank and comment lines still
// count towards the line number in the error.
Result<ExpectedFailures> parse_expected_failures(std::string_view text) {
    ExpectedFailures list;
    std::size_t line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        // After a last line without a newline this is text.size() + 1, which ends the loop as
        // well.
        pos = end + 1;
        ++line_number;
        if (line.empty() || line.starts_with('#')) continue;
        // The key ends at the first blank: "select1.test:97 wrong result" gives "select1.test:97"
        // and "wrong result". A line without a blank is all key, with an empty reason.
        const std::size_t space = line.find_first_of(" \t");
        const std::string_view key = line.substr(0, space);
        if (key.find(':') == std::string_view::npos) {
            return Error{"line " + std::to_string(line_number) +
                         ": expected '<file>:<line> <reason>'"};
        }
        const std::string_view reason =
            space == std::string_view::npos ? "" : trim(line.substr(space));
        // When a key is listed twice, the later line's reason wins.
        list.insert_or_assign(std::string(key), std::string(reason));
    }
    return list;
}

std::string failure_reason(const RecordFailure& failure) {
    switch (failure.kind) {
        case FailureKind::UnexpectedError: {
            const std::string error = error_of(failure);
            // The match is case-sensitive and only at the start of the error.
            if (error.starts_with("Unsupported")) {
                return failure.is_query ? "query execution not built yet"
                                        : "statement not supported yet";
            }
            return "error: " + first_line(error);
        }
        case FailureKind::UnexpectedSuccess:
            return "succeeds where an error is expected";
        case FailureKind::WrongError:
            return "wrong error message";
        case FailureKind::WrongResult:
            return "wrong result";
        case FailureKind::RestartFailed:
            return "restart failed";
        case FailureKind::WrongTag:
            return "wrong command tag";
    }
    // Reached only when the kind matches none of the cases above.
    return "failed";
}

std::string failure_key(const RecordFailure& failure) {
    const std::size_t slash = failure.file.find_last_of('/');
    const std::string name =
        slash == std::string::npos ? failure.file : failure.file.substr(slash + 1);
    return name + ":" + std::to_string(failure.line);
}

// Compares keys only, so a listed record that now fails for another reason is not reported. The
// diff points into `failures`, which must outlive it unchanged.
ConformanceDiff diff_failures(const std::vector<RecordFailure>& failures,
                              const ExpectedFailures& expected) {
    ConformanceDiff diff;
    std::set<std::string, std::less<>> failing;
    for (const RecordFailure& f : failures) {
        std::string key = failure_key(f);
        if (!expected.contains(key)) diff.unexpected.push_back(&f);
        failing.insert(std::move(key));
    }
    // Walks the sorted map, so now_passing comes out in key order. A listed key counts as passing
    // when no failure carries it, whether or not its record ran.
    for (const auto& [key, reason] : expected) {
        if (!failing.contains(key)) diff.now_passing.push_back(key);
    }
    return diff;
}

// Each line has the form parse_expected_failures reads, so the output can serve as the next list.
std::string format_expected_failures(const std::vector<RecordFailure>& failures) {
    std::string out;
    for (const RecordFailure& f : failures) out += failure_key(f) + " " + failure_reason(f) + "\n";
    return out;
}

}  // namespace kivdb::test
