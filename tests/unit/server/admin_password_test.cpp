// The generated administrator password's kept verifier: its file reads back, and only a
// well-formed verifier is taken from it.
#include "main/admin_password.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kiv_scram/scram_credentials.h"
#include "persistence/durable_file.h"

namespace kivdb::test {
namespace {

namespace fs = std::filesystem;

class KeptPasswordTest : public ::testing::Test {
  protected:
    // The process id in the name keeps test processes running at the same time apart, and the
    // first remove_all clears what a killed run may have left. The data directory itself is not
    // created, so settling the password has to do that. Equal admin_password and
    // generated_password stand for a configuration that names no password.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qorkiv_kept_password_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        config_.data_dir = (dir_ / "data").string();
        config_.admin_password = config_.generated_password = "Gen3ratedPw2x";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Both line sinks write to the same vector, so a test sees every line in the order it was
    // issued, whichever sink it went to.
    std::string settle(std::vector<std::string>& lines) {
        return qorkiv::settle_admin_password(
            config_, [&](std::string_view l) { lines.emplace_back(l); },
            [&](std::string_view l) { lines.emplace_back(l); });
    }

    fs::path dir_;
    qorkiv::ServerConfig config_;
};

TEST_F(KeptPasswordTest, FirstStartKeepsAVerifierThatLaterStartsUse) {
    std::vector<std::string> first;
    EXPECT_EQ(settle(first), "Gen3ratedPw2x");
    const fs::path kept = dir_ / "data" / ".admin_password";
    // Masking with perms::all leaves the read, write and execute bits of owner, group and others,
    // so any access for group or others fails the comparison: 0600 for the file, 0700 for its
    // directory.
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir_ / "data").permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string text = *read_whole_file(kept);
    EXPECT_EQ(text.find("Gen3ratedPw2x"), std::string::npos);
    // Fatal, because first[1] is read next.
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first[1], "[VELTRA] Generated admin password: Gen3ratedPw2x");
    EXPECT_NE(std::find(first.begin(), first.end(), "admin_password = \"Gen3ratedPw2x\""),
              first.end());

    // The next start draws another password, but logs in with the kept one's verifier.
    config_.admin_password = config_.generated_password = "0therPassw0rd";
    std::vector<std::string> second;
    const std::string verifier = settle(second);
    // Fatal as well: the parsed optional is dereferenced just below.
    ASSERT_TRUE(qorkiv::scram_parse_verifier(verifier));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("the one generated at the first start"), std::string::npos);
    const auto credentials = qorkiv::scram_parse_verifier(verifier);
    // Deriving again from the first start's password, with the salt and iteration count held in
    // the verifier, must give the same text. That ties the verifier to the first password and not
    // to the one drawn for the second start.
    const auto derived = qorkiv::scram_credentials_derive(
        "Gen3ratedPw2x", ByteView(credentials->salt.bytes()),
        credentials->iterations);
    EXPECT_EQ(qorkiv::scram_verifier_string(derived), verifier);
}

// Neither a password that differs from the generated one nor a server without authentication has
// anything to keep: no line is printed, and not even the data directory is made.
TEST_F(KeptPasswordTest, ConfiguredPasswordOrNoAuthenticationKeepsNothing) {
    std::vector<std::string> lines;
    config_.admin_password = "configured";
    EXPECT_EQ(settle(lines), "configured");
    config_.admin_password = config_.generated_password;
    config_.require_auth = false;
    EXPECT_EQ(settle(lines), "Gen3ratedPw2x");
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST(KeptPassword, OnlyAWellFormedVerifierIsTaken) {
    // An empty salt makes the verifier the same on every run; it must come back unchanged after
    // being written into the file's text and read out again.
    const std::string verifier = qorkiv::scram_verifier_string(
        qorkiv::scram_credentials_derive("pw", ByteView(), qorkiv::kScramIterations));
    EXPECT_EQ(qorkiv::kept_password_verifier(qorkiv::kept_password_file_text(verifier)), verifier);
    // Refused in turn: an empty file, a different key, a password in plain text, and a value that
    // has the SCRAM prefix but whose fields do not parse.
    const char* refused[] = {
        "",
        "admin_password_sha256 = 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n",
        "[security]\nadmin_password = \"plain text\"\n",
        "[security]\nadmin_password = \"SCRAM-SHA-256$4096:xx$yy:zz\"\n",
    };
    for (const char* text : refused) EXPECT_FALSE(qorkiv::kept_password_verifier(text)) << text;
}

}  // namespace
}  // namespace kivdb::test
