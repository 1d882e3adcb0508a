// Master-key slots of the transient keystore, and the wallet file's creation and checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "crypto/keystore.h"
#include "crypto/pbkdf2.h"
#include "crypto/wallet.h"

namespace kivdb::test {
namespace {

// Exercises the in-memory table of master keys, then the wallet file that unlocks it. A keystore
// starts closed and refuses new keys until wallet_open is set, which open_wallet does once the
// pass phrase is accepted. The wallet tests work in a private temporary directory and read the
// file back byte by byte, so they check what is on disk as well as the returned status. Each
// attempt to open uses a new keystore, so one result cannot carry over into the next.
MasterKey key_of(std::uint8_t fill) {
    MasterKey key;
    key.fill(fill);
    return key;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivwallet.XXXXXX");
        // mkdtemp replaces the X characters inside pattern itself, so the string holds the real
        // name afterwards. A failure leaves path_ empty, which the wallet test checks before it
        // goes on.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec, so the destructor does not
        // throw for it.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

TEST(Keystore, SlotsFillInOrderAndTheSeventeenthIsRefused) {
    TdeKeystore ks;
    // While the wallet is closed both calls are refused and no slot is used.
    EXPECT_FALSE(rotate_master_key(ks, key_of(1), 5));
    EXPECT_FALSE(add_master_key(ks, key_of(1), 5));
    EXPECT_EQ(ks.key_count, 0);

    ks.wallet_open = 1;
    ks.column_count = 4;
    // The four entries cover the combinations that matter to a rotation: active and in use,
    // already pending, active but unused, and a second active one. The starting 7 shows later
    // whether an entry's progress was reset.
    ks.columns[0] = {7, 0, kKeyStateActive, 1};
    ks.columns[1] = {7, 0, kKeyStateRekeyPending, 1};
    ks.columns[2] = {7, 0, kKeyStateActive, 0};
    ks.columns[3] = {7, 0, kKeyStateActive, 1};
    for (std::uint8_t i = 0; i < 16; ++i) {
        // Even steps add and odd steps rotate, so the first rotation happens at step 1 and creates
        // slot 1.
        EXPECT_TRUE(i % 2 ? rotate_master_key(ks, key_of(i), 100 + i)
                          : add_master_key(ks, key_of(i), 100 + i));
        EXPECT_EQ(ks.current_key, i);
    }
    const TdeKeystore full = ks;
    // Both refused calls bring a different key and time, so an overwritten slot would show up in
    // the comparisons below.
    EXPECT_FALSE(rotate_master_key(ks, key_of(99), 1));
    EXPECT_FALSE(add_master_key(ks, key_of(99), 1));
    EXPECT_EQ(ks.key_count, 16);
    for (std::size_t i = 0; i < 16; ++i) {
        const MasterKeySlot& slot = ks.slots[i];
        EXPECT_EQ(slot.key, key_of(static_cast<std::uint8_t>(i)));
        EXPECT_EQ(slot.key_id, i);
        EXPECT_EQ(slot.version, i + 1);
        EXPECT_EQ(slot.current, i == 15 ? 1 : 0);
        EXPECT_EQ(slot.usable, 1);
        EXPECT_EQ(slot.created_ns, 100 + i);
        EXPECT_EQ(full.slots[i].key, slot.key);
    }
    // Active entries in use were moved to re-key pending under the first rotation's key (1);
    // the pending one and the unused one were left alone.
    EXPECT_EQ(ks.columns[0].state, kKeyStateRekeyPending);
    // This is the key_id of slot 1, not its version, which is 2. Later rotations leave the entry
    // alone because it is pending by then.
    EXPECT_EQ(ks.columns[0].key_version, 1);
    EXPECT_EQ(ks.columns[0].rekey_progress, 0u);
    EXPECT_EQ(ks.columns[1].rekey_progress, 7u);
    EXPECT_EQ(ks.columns[1].key_version, 0);
    EXPECT_EQ(ks.columns[2].state, kKeyStateActive);
    EXPECT_EQ(ks.columns[3].key_version, 1);
}

TEST(Wallet, CreatedOnceForThePassPhraseThenChecked) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    TdeKeystore ks;
    ASSERT_TRUE(open_wallet(ks, "secret", dir.path()).ok());
    EXPECT_EQ(ks.wallet_open, 1);
    const std::string path = dir.path() + "/.wallet_key";
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), kWalletFileSize);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file is a 32-byte salt followed by the 32-byte derived key, so deriving again from the
    // stored salt must reproduce the second half.
    const Sha256Digest key =
        pbkdf2_hmac_sha256(as_bytes("secret"), as_bytes(bytes).first(32), kWalletPbkdf2Iterations);
    EXPECT_EQ(std::string(key.begin(), key.end()), bytes.substr(32));
    // A single directory entry means that creating the wallet left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    TdeKeystore wrong;
    EXPECT_EQ(open_wallet(wrong, "other", dir.path()).error(), "wrong pass phrase");
    EXPECT_EQ(wrong.wallet_open, 0);
    EXPECT_EQ(read_file(path), bytes);

    // Bytes past the first 64 are ignored; a short file never opens and stays as it was.
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(36, 'x');
    TdeKeystore longer;
    EXPECT_TRUE(open_wallet(longer, "secret", dir.path()).ok());
    std::filesystem::resize_file(path, 63);
    TdeKeystore shorter;
    EXPECT_FALSE(open_wallet(shorter, "secret", dir.path()).ok());
    EXPECT_EQ(read_file(path), bytes.substr(0, 63));
}

TEST(Wallet, MissingDirectoryFailsAndRandomKeysDiffer) {
    TdeKeystore ks;
    EXPECT_FALSE(open_wallet(ks, "secret", "/nonexistent-dir/kivdb").ok());
    EXPECT_EQ(ks.wallet_open, 0);
    auto a = generate_random_key();
    auto b = generate_random_key();
    // Both results must hold a key before they are dereferenced below.
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
}

}  // namespace kivdb::test
