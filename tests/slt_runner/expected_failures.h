// The conformance corpus's expected-failure list: one line per known failing record,
// "<file>:<line> <reason>", with '#' comments and blank lines allowed.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "slt_runner/script_runner.h"

namespace kivdb::test {

// Record key ("select1.test:97") to the reason written for it.
using ExpectedFailures = std::map<std::string, std::string, std::less<>>;

Result<ExpectedFailures> parse_expected_failures(std::string_view text);

// A short reason for a failure, for the list: what is missing rather than the whole error.
std::string failure_reason(const RecordFailure& failure);

// "<file name>:<line>" without the directory, so the list does not depend on where the corpus is.
std::string failure_key(const RecordFailure& failure);

struct ConformanceDiff {
    std::vector<const RecordFailure*> unexpected;  // failing but not listed
    std::vector<std::string> now_passing;          // listed keys that no longer fail
};

ConformanceDiff diff_failures(const std::vector<RecordFailure>& failures,
                              const ExpectedFailures& expected);

// The list text for the given failures, in run order.
std::string format_expected_failures(const std::vector<RecordFailure>& failures);

}  // namespace kivdb::test
