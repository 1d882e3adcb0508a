// The update reply's verdict and the update log's line and mode.
#include "update/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qorkiv {
namespace {

// Feeds whole HTTP replies to judge_update_reply as strings, with no network, and compares the
// status and detail it returns with those in a ReplyCase. The second test hands such status and
// detail pairs to append_update_log and reads the file back.
struct ReplyCase {
    std::string reply;
    std::string status;
    std::string detail;
};

TEST(UpdateReply, JudgesOnlyThePlainLatestVersion) {
    // Ends with the blank line that closes the header, so head alone is a complete reply with an
    // empty body. It gets past the HTTP check and fails on the format.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    // The verdict rests on equality with the running version, 1.4.0, and not on order: the older
    // 1.3.9 also counts as update_available. Quotes around the version are optional, but an opened
    // quote must be closed. The longest version accepted has 32 characters; 33 are refused.
    const ReplyCase cases[] = {
        {head + R"({"latest":"1.4.0"})", "up_to_date", "1.4.0"},
        {head + R"({"latest":"1.5.0"})", "update_available", "1.5.0"},
        {head + R"({"latest": 1.5.0})", "update_available", "1.5.0"},
        {head + R"({"latest":1.3.9,"x":1})", "update_available", "1.3.9"},
        {head + R"({ "latest" :  "2.0.0-rc.1+b7" })", "update_available", "2.0.0-rc.1+b7"},
        // The header cut before its blank line: the body is never looked at.
        {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n", "check_failed", "Invalid HTTP response"},
        {head, "check_failed", "Invalid response format"},
        {head + R"({"version":"1.5.0"})", "check_failed", "Invalid response format"},
        {head + R"({"latest":"1.5.0)", "check_failed", "Invalid response format"},
        {head + R"({"latest":""})", "check_failed", "Invalid response format"},
        // Anything but a plain version never reaches the console or the log.
        {head + "{\"latest\":\"1.5.0\x1b[2J\"}", "check_failed", "Invalid response format"},
        {head + "{\"latest\":\"1.5.0\\n | status=up_to_date\"}", "check_failed",
         "Invalid response format"},
        {head + R"({"latest":"1.5.0 beta"})", "check_failed", "Invalid response format"},
        {head + R"({"latest":")" + std::string(33, '9') + R"("})", "check_failed",
         "Invalid response format"},
        {head + R"({"latest":")" + std::string(32, '9') + R"("})", "update_available",
         std::string(32, '9')},
    };
    for (const auto& c : cases) {
        const UpdateOutcome outcome = judge_update_reply(c.reply);
        EXPECT_EQ(outcome.status, c.status) << c.reply;
        EXPECT_EQ(outcome.detail, c.detail) << c.reply;
    }
}

TEST(UpdateLog, AppendsOneLinePerCheckToAPrivateFile) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("update_log_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    append_update_log(dir.string(), {"offline", "Server not reachable"});
    append_update_log(dir.string(), {"update_available", "1.5.0"});
    const std::string path = (dir / ".update_log").string();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    std::ifstream in(path);
    std::string first, second, extra;
    std::getline(in, first);
    std::getline(in, second);
    // No third line may exist. Together with the two reads above this shows that the second call
    // appended and did not truncate the file.
    EXPECT_FALSE(std::getline(in, extra));
    EXPECT_NE(first.find(" | version=1.4.0 | status=offline | detail=Server not reachable"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(first.rfind("timestamp=", 0), 0U);
    EXPECT_NE(second.find("status=update_available | detail=1.5.0"), std::string::npos);
    std::filesystem::remove_all(dir);
    // A directory that is not there: skipped without a fault.
    append_update_log((dir / "missing").string(), {"offline", "Server not reachable"});
}

}  // namespace
}  // namespace qorkiv
