// The conformance expected-failure list: parsing, reasons, and the diff against a run.
#include "slt_runner/expected_failures.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Builds a failure whose path and SQL are fixed, so a test varies only the line, kind, query flag
// and detail. The directory in the path matters: the keys in the diff test read "select1.test:5",
// so list keys must come from the file name without "/corpus/".
RecordFailure failure(std::size_t line, FailureKind kind, bool is_query, std::string detail) {
    return {"/corpus/select1.test", line, kind, is_query, "SELECT 1", std::move(detail)};
}

TEST(SltExpectedFailures, ParsesKeysAndReasons) {
    // The comment and blank line yield no entry, and the carriage return, indentation, tab
    // separator and trailing space must not leak into keys or reasons. A key with no reason is
    // kept with empty text.
    const auto list = parse_expected_failures(
        "# header\n\nselect1.test:5 statement not supported yet\r\n  select2.test:10\twrong result "
        "\n"
        "select1.test:7\n");
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(list->at("select1.test:5"), "statement not supported yet");
    EXPECT_EQ(list->at("select2.test:10"), "wrong result");
    EXPECT_EQ(list->at("select1.test:7"), "");

    const auto bad = parse_expected_failures("ok.test:1 x\nnot a key\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "line 2: expected '<file>:<line> <reason>'");
}

TEST(SltExpectedFailures, ReasonsNameWhatIsMissing) {
    struct Case {
        RecordFailure f;
        const char* reason;
    };
    // The same "Unsupported:" error gets a different reason depending on the query flag; other
    // error text is carried over without its lead-in and line feed.
    const Case cases[] = {
        {failure(1, FailureKind::UnexpectedError, false,
                 "  expected success, got error: Unsupported: CREATE\n"),
         "statement not supported yet"},
        {failure(1, FailureKind::UnexpectedError, true,
                 "  expected rows, got error: Unsupported: SELECT\n"),
         "query execution not built yet"},
        {failure(1, FailureKind::UnexpectedError, true,
                 "  expected rows, got error: division by zero\n"),
         "error: division by zero"},
        {failure(1, FailureKind::WrongResult, true, "  expected:\n"), "wrong result"},
        {failure(1, FailureKind::UnexpectedSuccess, false, ""),
         "succeeds where an error is expected"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_reason(c.f), c.reason) << c.f.detail;
}

TEST(SltExpectedFailures, DiffFindsNewFailuresAndRecordsThatNowPass) {
    const std::vector<RecordFailure> failures = {
        failure(5, FailureKind::WrongResult, true, ""),
        failure(9, FailureKind::WrongResult, true, ""),
    };
    const ExpectedFailures listed = {{"select1.test:5", "wrong result"},
                                     {"select1.test:7", "wrong result"}};
    const ConformanceDiff diff = diff_failures(failures, listed);
    ASSERT_EQ(diff.unexpected.size(), 1u);
    EXPECT_EQ(diff.unexpected[0]->line, 9u);
    EXPECT_EQ(diff.now_passing, (std::vector<std::string>{"select1.test:7"}));
    EXPECT_EQ(format_expected_failures(failures),
              "select1.test:5 wrong result\nselect1.test:9 wrong result\n");
}

}  // namespace
}  // namespace kivdb::test
