// Creating and checking the encryption wallet file, and fresh master keys.
#include "crypto/wallet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "crypto/constant_time.h"
#include "crypto/pbkdf2.h"
#include "crypto/random.h"
#include "persistence/durable_file.h"

namespace kivdb {
namespace {

using WalletBytes = std::array<std::uint8_t, kWalletFileSize>;

std::string wallet_path(const std::string& dir) { return dir + "/.wallet_key"; }

// Creation and checking both derive the key here; changing the iteration count would make the
// right pass phrase fail on wallets already written.
Sha256Digest wallet_key(std::string_view passphrase, ByteView salt) {
    return pbkdf2_hmac_sha256(as_bytes(passphrase), salt, kWalletPbkdf2Iterations);
}

// Writes the complete file under a private temporary name, then links it into place; link
// fails rather than replace a wallet that exists. The temporary name is always removed.
bool install_wallet(const std::string& path, const WalletBytes& bytes) {
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    // O_EXCL refuses a temporary name that already exists, and mode 0600 keeps other users out
    // from the moment the file is created.
    FileHandle file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.is_open()) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Synced before linking, so that the final name does not reach the disk ahead of its contents.
    // A failure here skips the link but still reaches the unlink.
    bool ok = write_all_at(file.get(), text, 0, tmp).ok() && sync_file(file.get(), tmp).ok();
    file = FileHandle();
    ok = ok && ::link(tmp.c_str(), path.c_str()) == 0;
    ::unlink(tmp.c_str());
    // Makes the new directory entry durable; syncing the file alone does not cover its name.
    return ok && sync_directory(std::filesystem::path(path).parent_path()).ok();
}

Status create_wallet(std::string_view passphrase, const std::string& path) {
    WalletBytes bytes{};
    // A view into the file image: the random bytes land in 0 to 31, and the derived key is copied
    // to 32 to 63.
    std::span<std::uint8_t> salt(bytes.data(), 32);
    if (Status filled = fill_random(salt); !filled) return filled;
    const Sha256Digest key = wallet_key(passphrase, salt);
    std::copy(key.begin(), key.end(), bytes.begin() + 32);
    if (!install_wallet(path, bytes)) return Error{"could not create wallet file \"" + path + "\""};
    return ok_status();
}

Status check_passphrase(std::string_view passphrase, const std::string& path) {
    auto contents = read_whole_file(path);
    if (!contents) return Error{"could not read wallet file \"" + path + "\""};
    // Must come before the slicing below, which needs 64 bytes for the salt and the key.
    if (contents->size() < kWalletFileSize) {
        return Error{"wallet file \"" + path + "\" is shorter than 64 bytes"};
    }
    const ByteView stored = as_bytes(*contents);
    const Sha256Digest key = wallet_key(passphrase, stored.first(32));
    if (!constant_time_equal(key, stored.subspan(32, 32))) return Error{"wrong pass phrase"};
    return ok_status();
}

}  // namespace

Status open_wallet(TdeKeystore& keystore, std::string_view passphrase, const std::string& dir) {
    const std::string path = wallet_path(dir);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and leads to the
    // check, not to creation.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    Status opened = exists ? check_passphrase(passphrase, path) : create_wallet(passphrase, path);
    // Set only on success; a wrong pass phrase leaves a flag that was set earlier as it was.
    if (opened) keystore.wallet_open = 1;
    return opened;
}

Result<MasterKey> generate_random_key() {
    MasterKey key{};
    if (Status status = fill_random(key); !status) {
        return Error{status.error().starts_with("could not open")
                         ? "FATAL: Cannot open /dev/urandom for key generation"
                         : "FATAL: Failed to read 32 bytes of entropy"};
    }
    // Refuses an all-zero key even when the read reported success; uniform random bytes would give
    // one only once in 2^256 draws.
    if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; })) {
        return Error{"FATAL: Entropy source returned all zeros"};
    }
    return key;
}

}  // namespace kivdb
