// KernelAuthGate: waits, lockout, persistence across restarts, tampering and the purge.
#include "auth_gate/auth_gate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth_gate/lockout_store.h"

namespace kivdb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorkiv::AuthGateVerdict;

// A clock the test moves by hand and a log it can read.
struct GateWorld {
    // Starts at the clock's epoch and moves just when a test adds to it, so waits can be checked
    // to the millisecond without sleeping.
    qorkiv::AuthGateClock::time_point now{};
    // Guards the log against gates called from several threads, as in ConcurrentSessions.
    std::mutex log_mutex;
    std::vector<std::string> log;

    // Both callbacks capture this object, so it must outlive the gates that use them. The fixture
    // ensures that: world_ is a member, while the gates are local to the test bodies.
    qorkiv::AuthGateHooks hooks() {
        return {[this] { return now; },
                [this](std::string_view line) {
                    std::lock_guard guard(log_mutex);
                    log.emplace_back(line);
                }};
    }
    // Matches whole lines, not fragments, and takes no lock, so call it while no other thread is
    // using the gate.
    bool logged(std::string_view line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

class AuthGateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep tests that run side by side out of each other's
        // directories.
        data_dir_ = fs::temp_directory_path() /
                    ("qorkiv_auth_gate_" + std::to_string(::getpid()) + "_" + info->name());
        // Files left by an earlier process with the same id would otherwise be restored as
        // lockouts.
        fs::remove_all(data_dir_);
        fs::create_directories(data_dir_);
    }
    void TearDown() override { fs::remove_all(data_dir_); }

    // Each call builds a new gate from what is on disk, so a second call in a test plays the part
    // of a server restart.
    std::shared_ptr<qorkiv::KernelAuthGate> load() {
        return qorkiv::auth_gate_load(data_dir_.string(), qorkiv::kDefaultLockoutKey,
                                      world_.hooks());
    }
    // The file name depends on the key as well as the source, so it is computed with the same key
    // that load uses.
    fs::path lockout_path(std::string_view source) const {
        return data_dir_ / ".auth_lockouts" /
               qorkiv::lockout_file_name(qorkiv::kDefaultLockoutKey, source);
    }
    void fail_times(qorkiv::KernelAuthGate& gate, std::string_view source, int times) {
        for (int i = 0; i < times; ++i) qorkiv::auth_gate_record_failure(gate, source);
    }

    fs::path data_dir_;
    GateWorld world_;
};

}  // namespace

TEST_F(AuthGateTest, WaitsDoubleAfterEachFailure) {
    auto gate = load();
    const std::string source = "127.0.0.1";
    EXPECT_EQ(qorkiv::auth_gate_check(*gate, source).verdict, AuthGateVerdict::Allowed);
    // Each wait is 1000 ms doubled n - 1 times. The list ends at four because the fifth failure
    // locks the source instead.
    const std::uint64_t waits[] = {1000, 2000, 4000, 8000};
    for (int n = 1; n <= 4; ++n) {
        qorkiv::auth_gate_record_failure(*gate, source);
        // The clock has not moved since the failure, so the whole wait is still due.
        const auto decision = qorkiv::auth_gate_check(*gate, source);
        EXPECT_EQ(decision.verdict, AuthGateVerdict::Delayed) << n;
        EXPECT_EQ(decision.delay_ms, waits[n - 1]) << n;
        EXPECT_TRUE(world_.logged("[SEC-6] Auth failure #" + std::to_string(n) +
                                  " from 127.0.0.1 — next attempt delayed " +
                                  std::to_string(waits[n - 1]) + "ms"))
            << n;
        // After the third failure 4000 ms are due: 300 ms later 3700 remain, and exactly at 4000
        // the source is allowed again. The fourth failure then yields 8000, which shows that
        // sitting out a wait does not reset the count.
        if (n == 3) {
            world_.now += 300ms;
            EXPECT_EQ(qorkiv::auth_gate_check(*gate, source).delay_ms, 3700u);
            world_.now += 3700ms;
            EXPECT_EQ(qorkiv::auth_gate_check(*gate, source).verdict, AuthGateVerdict::Allowed);
        }
    }
    // Other sources are unaffected.
    EXPECT_EQ(qorkiv::auth_gate_check(*gate, "10.0.0.7").verdict, AuthGateVerdict::Allowed);
}

TEST_F(AuthGateTest, FifthFailureLocksAndSurvivesRestart) {
    {
        // The inner scope destroys the first gate, so the lock seen after the reload must have
        // come from disk.
        auto gate = load();
        EXPECT_EQ(qorkiv::auth_gate_check(*gate, "10.0.0.7").verdict, AuthGateVerdict::Allowed);
        fail_times(*gate, "10.0.0.7", 5);
        EXPECT_EQ(qorkiv::auth_gate_check(*gate, "10.0.0.7").verdict, AuthGateVerdict::Locked);
        // Two days pass without a release: unlike a wait, a lock does not run out.
        world_.now += 48h;
        EXPECT_EQ(qorkiv::auth_gate_check(*gate, "10.0.0.7").verdict, AuthGateVerdict::Locked);
    }
    EXPECT_TRUE(world_.logged("[SEC-6] Lockout persisted to disk: 10.0.0.7"));
    EXPECT_TRUE(
        world_.logged("[SEC-6] PERMANENT LOCKOUT: source 10.0.0.7 after 5 failed attempts"));

    const fs::path file = lockout_path("10.0.0.7");
    struct stat dir_info {
    }, file_info{};
    // These must be assertions that end the test, since the mode checks below read the filled
    // structures.
    ASSERT_EQ(::stat(file.parent_path().c_str(), &dir_info), 0);
    ASSERT_EQ(::stat(file.c_str(), &file_info), 0);
    // The mask drops the file type bits. Directory and file must be open to their owner alone.
    EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
    EXPECT_EQ(file_info.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, qorkiv::lockout_file_content(qorkiv::kDefaultLockoutKey, "10.0.0.7"));
    EXPECT_TRUE(content.starts_with("ip=10.0.0.7\nhmac="));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);  // no temporary file left behind

    // Clearing the log ensures that the restore message found below comes from the second load.
    world_.log.clear();
    auto restarted = load();
    EXPECT_TRUE(world_.logged("[SEC-6] Restored 1 permanent lockouts from disk"));
    EXPECT_EQ(qorkiv::auth_gate_check(*restarted, "10.0.0.7").verdict, AuthGateVerdict::Locked);
    // A neighbouring address stays free, so the restored lock applies to the exact source.
    EXPECT_EQ(qorkiv::auth_gate_check(*restarted, "10.0.0.8").verdict, AuthGateVerdict::Allowed);
}

TEST_F(AuthGateTest, SuccessNeitherResetsNorUnlocks) {
    auto gate = load();
    qorkiv::auth_gate_check(*gate, "::1");
    // With no earlier failures a success is not worth a log line.
    qorkiv::auth_gate_record_success(*gate, "::1");
    EXPECT_TRUE(world_.log.empty());
    fail_times(*gate, "::1", 4);
    qorkiv::auth_gate_record_success(*gate, "::1");
    EXPECT_TRUE(world_.logged("[SEC-6] Auth success from ::1 (prior failures: 4)"));
    // Four failures before the success and one after it make five, so the lock shows that the
    // success left the count alone.
    qorkiv::auth_gate_record_failure(*gate, "::1");
    EXPECT_EQ(qorkiv::auth_gate_check(*gate, "::1").verdict, AuthGateVerdict::Locked);
}

TEST_F(AuthGateTest, TamperedFilesAreSkippedAndCopiesRestored) {
    const auto key = qorkiv::kDefaultLockoutKey;
    // Three valid files are written first; two are then overwritten in place, so their names stay
    // right and just their contents are wrong.
    ASSERT_TRUE(qorkiv::write_lockout_file(data_dir_.string(), key, "10.1.1.1", "t").ok());
    ASSERT_TRUE(qorkiv::write_lockout_file(data_dir_.string(), key, "10.2.2.2", "t").ok());
    ASSERT_TRUE(qorkiv::write_lockout_file(data_dir_.string(), key, "10.3.3.3", "t").ok());
    const fs::path dir = data_dir_ / ".auth_lockouts";
    auto rewrite = [](const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::trunc) << text;
    };
    // Upper-case MAC digits.
    std::string upper = qorkiv::lockout_file_content(key, "10.1.1.1");
    // The offset of 5 skips "hmac=", so just the digits change case. The MAC keeps its numeric
    // value but no longer matches as text, and the file counts as tampered.
    std::transform(upper.begin() + static_cast<long>(upper.find("hmac=") + 5), upper.end(),
                   upper.begin() + static_cast<long>(upper.find("hmac=") + 5), ::toupper);
    rewrite(lockout_path("10.1.1.1"), upper);
    // The address changed by hand.
    std::string edited = qorkiv::lockout_file_content(key, "10.2.2.2");
    edited.replace(edited.find("10.2.2.2"), 8, "10.2.2.9");
    rewrite(lockout_path("10.2.2.2"), edited);
    // A good file copied under another name, with CR LF line ends and spaces.
    const std::string good = qorkiv::lockout_file_content(key, "10.4.4.4");
    // Only the address line is rebuilt; the MAC line is kept. The restored lock shows that loading
    // goes by the contents, tolerates the spacing and does not require the computed file name.
    rewrite(dir / "copy.lockout", "ip = 10.4.4.4\r\n" + good.substr(good.find('\n') + 1));
    // Not lockout files at all.
    rewrite(dir / "notes.txt", qorkiv::lockout_file_content(key, "10.5.5.5"));
    rewrite(dir / "empty.lockout", "ip=\nhmac=\n");

    auto gate = load();
    EXPECT_TRUE(world_.logged("[SEC-6] WARNING: Tampered lockout file detected: " +
                              lockout_path("10.1.1.1").string()));
    EXPECT_TRUE(world_.logged("[SEC-6] WARNING: Tampered lockout file detected: " +
                              lockout_path("10.2.2.2").string()));
    EXPECT_TRUE(world_.logged("[SEC-6] Restored 2 permanent lockouts from disk"));
    const std::pair<const char*, AuthGateVerdict> expected[] = {
        {"10.1.1.1", AuthGateVerdict::Allowed}, {"10.2.2.2", AuthGateVerdict::Allowed},
        {"10.2.2.9", AuthGateVerdict::Allowed}, {"10.3.3.3", AuthGateVerdict::Locked},
        {"10.4.4.4", AuthGateVerdict::Locked},  {"10.5.5.5", AuthGateVerdict::Allowed},
    };
    for (const auto& [source, verdict] : expected) {
        EXPECT_EQ(qorkiv::auth_gate_check(*gate, source).verdict, verdict) << source;
    }
}

TEST_F(AuthGateTest, EmptyDataDirectoryLocksInMemoryOnly) {
    // An empty directory name turns persistence off; the lock itself must still work.
    auto gate = qorkiv::auth_gate_load("", qorkiv::kDefaultLockoutKey, world_.hooks());
    qorkiv::auth_gate_check(*gate, "10.0.0.1");
    fail_times(*gate, "10.0.0.1", 5);
    EXPECT_EQ(qorkiv::auth_gate_check(*gate, "10.0.0.1").verdict, AuthGateVerdict::Locked);
    // The permanent lockout is still announced, but nothing may claim that it reached the disk.
    EXPECT_FALSE(world_.logged("[SEC-6] Lockout persisted to disk: 10.0.0.1"));
    EXPECT_TRUE(
        world_.logged("[SEC-6] PERMANENT LOCKOUT: source 10.0.0.1 after 5 failed attempts"));
    EXPECT_FALSE(fs::exists(data_dir_ / ".auth_lockouts"));
}

TEST_F(AuthGateTest, ThousandthCheckPurgesStaleUnlockedEntries) {
    auto gate = load();
    // A check alone is enough to create an entry: this source never fails, yet it is counted
    // below.
    qorkiv::auth_gate_check(*gate, "idle");
    qorkiv::auth_gate_check(*gate, "failing");
    qorkiv::auth_gate_record_failure(*gate, "failing");
    qorkiv::auth_gate_check(*gate, "locked");
    fail_times(*gate, "locked", 5);
    // Just over an hour makes the idle entry stale, while the one with a recorded failure is kept
    // longer.
    world_.now += 3601s;
    // Three checks came before, and i from 4 to 999 adds 996, making 999. The purge is not due
    // yet, so all four entries are still there.
    for (int i = 4; i < 1000; ++i) qorkiv::auth_gate_check(*gate, "fresh");
    EXPECT_EQ(gate->entry_count(), 4u);
    qorkiv::auth_gate_check(*gate, "fresh");  // the 1000th
    // "idle" goes; "failing", "locked" and "fresh" remain.
    EXPECT_TRUE(world_.logged("[SEC-6] Auth gate cleanup: removed 1 stale entries (3 remain)"));
    // Another day makes "failing" and "fresh" stale as well.
    world_.now += 86400s;
    // A further 1000 checks bring the total to 2000 and trigger the next purge.
    for (int i = 0; i < 1000; ++i) qorkiv::auth_gate_check(*gate, "locked");
    EXPECT_EQ(gate->entry_count(), 1u);  // the locked entry stays
    EXPECT_EQ(qorkiv::auth_gate_check(*gate, "locked").verdict, AuthGateVerdict::Locked);
}

// Sessions call the gate at once, purges included: every source ends locked and none is lost.
TEST_F(AuthGateTest, ConcurrentSessions) {
    auto gate = load();
    std::vector<std::thread> sessions;
    // Eight threads of 400 checks make 3200, so the purge comes due several times while the others
    // are working. The clock stands still, so no entry is stale and none may vanish.
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it; the gate can be a
        // reference because the threads are joined before it goes away.
        sessions.emplace_back([&gate, t] {
            const std::string own = "10.9.0." + std::to_string(t);
            for (int i = 0; i < 400; ++i) {
                // Even rounds use the thread's own address, odd rounds one shared by all the
                // threads.
                const std::string source = i % 2 == 0 ? own : "10.9.9.9";
                (void)qorkiv::auth_gate_check(*gate, source);
                // Multiples of 25 below 400 give 16 failures per thread: 8 in even rounds for its
                // own address and 8 in odd rounds for the shared one. Both exceed the five that
                // lock, and the successes mixed in must not undo that.
                if (i % 25 == 0) qorkiv::auth_gate_record_failure(*gate, source);
                if (i % 7 == 0) qorkiv::auth_gate_record_success(*gate, source);
            }
        });
    }
    for (auto& session : sessions) session.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(qorkiv::auth_gate_check(*gate, "10.9.0." + std::to_string(t)).verdict,
                  AuthGateVerdict::Locked);
    }
    EXPECT_EQ(qorkiv::auth_gate_check(*gate, "10.9.9.9").verdict, AuthGateVerdict::Locked);
    // Eight own addresses plus the shared one.
    EXPECT_EQ(gate->entry_count(), 9u);
}

TEST(AuthGate, RefusalTextsRoundTheDelayUp) {
    using qorkiv::AuthGateDecision;
    // Rounding down would invite a retry while the wait is still running: 3700 ms must read 4 s,
    // and even 1 ms reads 1 s. An allowed decision has no refusal text.
    const std::pair<AuthGateDecision, std::optional<std::string>> cases[] = {
        {{AuthGateVerdict::Allowed, 0}, std::nullopt},
        {{AuthGateVerdict::Delayed, 1}, "too many failed attempts; retry in 1 s"},
        {{AuthGateVerdict::Delayed, 1000}, "too many failed attempts; retry in 1 s"},
        {{AuthGateVerdict::Delayed, 3700}, "too many failed attempts; retry in 4 s"},
        {{AuthGateVerdict::Locked, 0}, "too many failed attempts; this address is locked out"},
    };
    for (const auto& [decision, text] : cases) EXPECT_EQ(qorkiv::auth_gate_refusal(decision), text);
}

TEST(AuthGate, SourceAddressAndKeyParsing) {
    // Brackets are stripped together with the port, and a name without a colon passes unchanged.
    // Without a closing bracket the text is cut at its last colon, so "[fe80::1" becomes "[fe80:".
    const std::pair<const char*, const char*> sources[] = {
        {"[::1]:5432", "::1"},
        {"10.0.0.7:40000", "10.0.0.7"},
        {"localhost", "localhost"},
        {"[fe80::1", "[fe80:"},
        {"", ""},
    };
    for (const auto& [peer, source] : sources) EXPECT_EQ(qorkiv::source_address(peer), source);

    // 32 hex digits in mixed case make 16 bytes; the pair "0A" lands at index 10 with the value
    // 10.
    auto key = kivdb::parse_siphash_key("000102030405060708090A0B0C0D0e0f");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ((*key)[10], 10);
    EXPECT_FALSE(kivdb::parse_siphash_key("0001").has_value());
    // The length is right here, so it is the non-hex digits that cause the refusal.
    EXPECT_FALSE(kivdb::parse_siphash_key("zz0102030405060708090a0b0c0d0e0f").has_value());
    // A different key names and signs files differently.
    EXPECT_NE(qorkiv::lockout_file_name(*key, "1.2.3.4"),
              qorkiv::lockout_file_name(qorkiv::kDefaultLockoutKey, "1.2.3.4"));
    // Zero padding keeps the text at 16 lower-case digits, whatever the value.
    EXPECT_EQ(qorkiv::mac_hex(0xab), "00000000000000ab");
}

}  // namespace kivdb::test
