// The process-wide Dilithium3 key pair and the hex codecs of the signature functions.
#include "crypto/server_keypair.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "crypto/hex.h"
#include "crypto/random.h"

namespace kivdb {
namespace {

// Made once, read without locking afterwards. A failed attempt leaves `ready` null so that
// the next caller tries again.
struct ProcessKeyPair {
    std::mutex mutex;
    // Owns the pair. It is written once under the mutex and never replaced, so the pointers handed
    // out stay valid until static objects are destroyed.
    std::unique_ptr<const Dilithium3KeyPair> pair;
    std::atomic<const Dilithium3KeyPair*> ready{nullptr};
};

ProcessKeyPair& process_key_pair() {
    static ProcessKeyPair instance;
    return instance;
}

// Picks the message by how the reason begins and keeps the text after its first ": ". A reason
// "could not open x: denied" gives the open message ending in "denied"; one without ": " is kept
// whole.
std::string entropy_failure(const std::string& reason) {
    constexpr std::string_view kOpenPrefix = "could not open";
    const std::size_t colon = reason.find(": ");
    const std::string detail = colon == std::string::npos ? reason : reason.substr(colon + 2);
    if (std::string_view(reason).starts_with(kOpenPrefix)) {
        return "FATAL: cannot open /dev/urandom — refusing to generate keys with zero entropy: " +
               detail;
    }
    return "FATAL: failed to read 32 bytes from /dev/urandom: " + detail;
}

// One byte of a public key: two hex digits, or "+" and one digit.
int key_byte(char high, char low) {
    // "+a" gives 10; a bad digit after the "+" passes its negative result on to the caller.
    if (high == '+') return hex_digit_value(low);
    const int h = hex_digit_value(high);
    const int l = hex_digit_value(low);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

}  // namespace

Result<Dilithium3KeyPair> dilithium3_keypair_from_urandom() {
    Dilithium3Seed seed{};
    if (Status status = fill_random(seed); !status) return Error{entropy_failure(status.error())};
    return dilithium3_keygen(seed);
}

Result<const Dilithium3KeyPair*> server_pq_keypair() {
    ProcessKeyPair& process = process_key_pair();
    // The acquire load pairs with the release store below, so a thread that sees a non-null
    // pointer also sees the finished pair, without taking the lock.
    if (const Dilithium3KeyPair* pair = process.ready.load(std::memory_order_acquire)) {
        return pair;
    }
    std::lock_guard<std::mutex> guard(process.mutex);
    // Checked again under the lock, because another caller may have made the pair while this one
    // waited. The early return on failure leaves both pointers null.
    if (!process.pair) {
        auto made = dilithium3_keypair_from_urandom();
        if (!made) return Error{made.error()};
        process.pair = std::make_unique<const Dilithium3KeyPair>(*made);
        // Published last; storing the pointer before the pair is complete could let a reader
        // without the lock use an unfinished one.
        process.ready.store(process.pair.get(), std::memory_order_release);
    }
    return process.pair.get();
}

std::string dilithium3_sign_hex(ByteView message, const Dilithium3SecretKey& secret_key) {
    return bytes_to_hex(dilithium3_sign(secret_key, message));
}

bool dilithium3_verify_hex(ByteView message, std::string_view signature_hex,
                           const Dilithium3PublicKey& public_key) {
    // Checked first so that the loop, which reads two digits per signature byte, stays inside the
    // text.
    if (signature_hex.size() != 2 * kDilithium3SignatureSize) return false;
    auto signature = std::make_unique<Dilithium3Signature>();
    for (std::size_t i = 0; i < signature->size(); ++i) {
        const int h = hex_digit_value(signature_hex[2 * i]);
        const int l = hex_digit_value(signature_hex[2 * i + 1]);
        if (h < 0 || l < 0) return false;
        (*signature)[i] = static_cast<std::uint8_t>(h * 16 + l);
    }
    return dilithium3_verify(public_key, message, *signature).ok();
}

Result<Dilithium3PublicKey> dilithium3_public_key_from_hex(std::string_view hex) {
    if (hex.size() != 2 * kDilithium3PublicKeySize) return Error{"malformed public key"};
    Dilithium3PublicKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int b = key_byte(hex[2 * i], hex[2 * i + 1]);
        if (b < 0) return Error{"malformed public key"};
        key[i] = static_cast<std::uint8_t>(b);
    }
    return key;
}

}  // namespace kivdb
