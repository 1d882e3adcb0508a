// Certificate provisioning: generation, loading, and the cases that leave TLS off.
#include "tls/tls_provision.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tls/certificate.h"

namespace kivdb::test {

namespace {

namespace fs = std::filesystem;

// Drives certificate provisioning and loading against real files and checks both the returned
// config and the lines passed to a log callback. Every test gets its own tree under the system's
// temporary directory, named by process id and test name and removed before and after the test.
// The provision helper clears the captured lines first, so logged then sees just that call. Tests
// that call load_tls_config directly keep adding to the same list.
class TlsProvision : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("qorkiv-tls-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string dir(const std::string& name) const { return (root_ / name).string(); }

    static void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }

    qorkiv::TlsConfig provision(const std::string& tls, const std::string& data) {
        lines_.clear();
        return qorkiv::provision_tls(tls, data,
                                     [this](std::string_view l) { lines_.emplace_back(l); });
    }

    bool logged(const std::string& fragment) const {
        for (const auto& line : lines_) {
            if (line.find(fragment) != std::string::npos) return true;
        }
        return false;
    }

    fs::path root_;
    std::vector<std::string> lines_;
};

}  // namespace

TEST_F(TlsProvision, GeneratesOnceThenLoads) {
    ASSERT_TRUE(provision(dir("tls"), dir("data")));
    EXPECT_TRUE(logged("[TLS] Generated self-signed TLS certificate."));
    struct stat info {};
    ASSERT_EQ(::stat((dir("tls") + "/server.key").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner alone, since this is the private key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::ifstream in(dir("tls") + "/server.crt");
    const std::string first((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(provision(dir("tls"), dir("data")));
    // The whole list is compared, so a second generation would fail here through its extra log
    // line, and the check below shows the certificate's bytes are unchanged.
    EXPECT_EQ(lines_, std::vector<std::string>{"[TLS] TLS configuration loaded successfully."});
    std::ifstream again(dir("tls") + "/server.crt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), first);
}

TEST_F(TlsProvision, CertificateWithoutKeyIsNeverOverwritten) {
    // With the key absent, making a new pair would replace this certificate, so provisioning has
    // to give up and leave TLS off.
    write(dir("tls") + "/server.crt", "keep me");
    EXPECT_FALSE(provision(dir("tls"), dir("data")));
    EXPECT_TRUE(logged("Incomplete certificate pair"));
    std::ifstream in(dir("tls") + "/server.crt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep me");
}

TEST_F(TlsProvision, UnwritableDirectoryFallsBackToDataDirectory) {
    // A regular file where a parent directory is needed makes creating the tls directory fail even
    // for root, whom permission bits would not stop.
    write(dir("blocker"), "a file, not a directory");
    ASSERT_TRUE(provision(dir("blocker") + "/tls", dir("data")));
    EXPECT_TRUE(logged("[TLS] Cannot write cert to "));
    EXPECT_TRUE(logged("[TLS] Generated self-signed TLS certificate in " + dir("data")));
    // The next start finds the pair in the data directory instead of making another.
    ASSERT_TRUE(provision(dir("blocker") + "/tls", dir("data")));
    EXPECT_FALSE(logged("Generated"));
}

TEST_F(TlsProvision, BadFilesLeaveTlsOff) {
    // Two separate pairs, so that b's key is valid in itself and still does not belong to a's
    // certificate.
    const auto a = qorkiv::generate_self_signed("veltra-db");
    const auto b = qorkiv::generate_self_signed("veltra-db");
    ASSERT_TRUE(a && b);
    // This sink never clears the list. The checks below remain distinct because each looks for a
    // different fragment.
    const auto sink = [this](std::string_view l) { lines_.emplace_back(l); };

    // A readable PEM file of the wrong kind: it holds a key, so no certificate is found in it.
    write(dir("x") + "/only-key.crt", a->private_key);
    write(dir("x") + "/key", a->private_key);
    EXPECT_FALSE(qorkiv::load_tls_config(dir("x") + "/only-key.crt", dir("x") + "/key", sink));
    EXPECT_TRUE(logged("No valid certificates in"));

    write(dir("x") + "/cert", a->certificate);
    write(dir("x") + "/cert-as-key", a->certificate);
    EXPECT_FALSE(qorkiv::load_tls_config(dir("x") + "/cert", dir("x") + "/cert-as-key", sink));
    EXPECT_TRUE(logged("No private key in"));

    write(dir("x") + "/other-key", b->private_key);
    EXPECT_FALSE(qorkiv::load_tls_config(dir("x") + "/cert", dir("x") + "/other-key", sink));
    EXPECT_TRUE(logged("[TLS] Cannot build TLS config: "));

    EXPECT_FALSE(qorkiv::load_tls_config(dir("x") + "/missing", dir("x") + "/key", sink));
    EXPECT_TRUE(logged("[TLS] Cannot open " + dir("x") + "/missing: "));

    // Text outside the PEM blocks is skipped. The key belongs to a's certificate, which therefore
    // has to come first, with b's following as a further chain entry.
    write(dir("x") + "/chain", "junk\n" + a->certificate + b->certificate);
    EXPECT_TRUE(qorkiv::load_tls_config(dir("x") + "/chain", dir("x") + "/key", sink));
}

}  // namespace kivdb::test
