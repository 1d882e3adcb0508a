// Password hashes, ciphers and random bytes: CRYPT, GEN_SALT, PGP_SYM_ENCRYPT,
// PGP_SYM_DECRYPT, GEN_RANDOM_BYTES and GEN_RANDOM_UUID. Every salt, prefix and random byte
// comes from /dev/urandom; when it cannot be read the call fails.
#include <array>
#include <optional>
#include <string>

#include "core/number_text.h"
#include "core/text_util.h"
#include "crypto/bcrypt.h"
#include "crypto/byte_encodings.h"
#include "crypto/hex.h"
#include "crypto/md5_crypt.h"
#include "crypto/pgp_symmetric.h"
#include "crypto/random.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// The fn_ functions take their arguments as texts from CallArgs, hand them to the crypto helpers
// and answer a text, which is either the result or an error text. kRows ties each one to its SQL
// name, argument counts and flags, and cipher_functions gives that table out. Ciphertext and
// random bytes leave as bytea text, which fn_pgp_sym_decrypt turns back into raw bytes before it
// decrypts. Nothing is kept between calls.
constexpr std::uint8_t kStrict = kFnStrict;
// A call that draws random bytes answers differently for the same arguments, so its row needs the
// volatile flag too.
constexpr std::uint8_t kRandom = kFnStrict | kFnVolatile;
constexpr int kDefaultBcryptCost = 6;
constexpr std::size_t kDefaultRandomBytes = 16;
constexpr std::size_t kMaxRandomBytes = 1024;

std::string fn_crypt(const CallArgs& a) {
    const std::string password = a.value(0);
    const std::string setting = a.value(1);
    auto hashed =
        setting.starts_with("$1$") ? md5_crypt(password, setting) : bcrypt_hash(password, setting);
    if (!hashed) return make_error_text(hashed.error());
    return *hashed;
}

std::string md5_salt(const std::array<std::uint8_t, 16>& random) {
    std::string salt = "$1$";
    // The low six bits of a byte pick one of 64 characters: byte 200 gives index 8. As 256 is a
    // multiple of 64, uniform bytes make each character equally likely. Eight of the sixteen bytes
    // are used.
    for (std::size_t i = 0; i < 8; ++i) salt += kCryptAlphabet[random[i] & 63];
    return salt;
}

std::string fn_gen_salt(const CallArgs& a) {
    const std::string type = to_lower_ascii(trim(a.value(0)));
    int cost = kDefaultBcryptCost;
    if (a.count() == 2) {
        auto rounds = fn::int_arg(a, 1);
        if (!rounds) return rounds.error();
        // md5 takes no cost here, so a second argument with it is refused whatever its value. The
        // range test has to precede the narrowing cast to int below.
        if (type == "md5" || *rounds < kMinBcryptCost || *rounds > kMaxBcryptCost) {
            return make_error_text("gen_salt: Incorrect number of rounds");
        }
        cost = static_cast<int>(*rounds);
    }
    auto random = random_16_bytes();
    if (!random) return make_error_text(random.error());
    if (type == "md5") return md5_salt(*random);
    return bcrypt_setting(cost, *random);
}

std::string fn_pgp_sym_encrypt(const CallArgs& a) {
    if (a.count() == 3 && !trim(a.value(2)).empty()) {
        return make_error_text("pgp_sym_encrypt options are not supported");
    }
    const std::string data = a.value(0);
    // The answer is written as bytea text, which is longer than the data, so input above half the
    // result limit is refused before any encryption is done.
    if (data.size() > fn::kMaxResultBytes / 2) return fn::too_large_error();
    auto message = pgp_sym_encrypt(as_bytes(data), a.value(1), true);
    if (!message) return make_error_text(message.error());
    return bytea_text(*message);
}

std::string fn_pgp_sym_decrypt(const CallArgs& a) {
    auto message = bytea_value_bytes(a.value(0));
    if (!message) return make_error_text(message.error());
    auto plain = pgp_sym_decrypt(as_bytes(*message), a.value(1));
    if (!plain) return make_error_text(plain.error());
    // The result is text: bytes that are not UTF-8 cannot be handed to a client as such.
    if (first_invalid_utf8(*plain) != plain->size()) {
        return make_error_text("invalid byte sequence for encoding \"UTF8\"");
    }
    return *plain;
}

// The count is read leniently: a value that is no count asks for the default, a larger one is
// cut to the cap.
std::size_t random_byte_count(const CallArgs& a) {
    const auto n = parse_int64_literal(trim(a.value(0)));
    if (!n || *n < 0) return kDefaultRandomBytes;
    // Negative counts have already left, so the cast cannot wrap. Zero is a count and stays 0, -5
    // gives 16, and 5000 gives 1024.
    return std::min(static_cast<std::size_t>(*n), kMaxRandomBytes);
}

std::string fn_gen_random_bytes(const CallArgs& a) {
    std::array<std::uint8_t, kMaxRandomBytes> bytes{};
    // The span covers just the wanted front of the buffer; it stays in bounds because
    // random_byte_count never exceeds kMaxRandomBytes.
    const std::span<std::uint8_t> wanted(bytes.data(), random_byte_count(a));
    if (Status st = fill_random(wanted); !st) return make_error_text(st.error());
    return bytea_text(ByteView(wanted));
}

std::string fn_gen_random_uuid(const CallArgs& /*a*/) {
    auto random = random_16_bytes();
    if (!random) return make_error_text(random.error());
    std::array<std::uint8_t, 16>& b = *random;
    // The high four bits become 4, the version of a random UUID: 0xab turns into 0x4b.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    // The top two bits become 10, the standard variant: 0xff turns into 0xbf, so the fourth group
    // starts with 8, 9, a or b.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    const std::string hex = bytes_to_hex(b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// The two numbers after a name are its fewest and most arguments; fn_crypt and others index their
// arguments relying on them.
constexpr FunctionDef kRows[] = {
    {"CRYPT", 2, 2, kStrict | kFnCostly, FunctionForm::Call, &fn_crypt},
    {"GEN_SALT", 1, 2, kRandom, FunctionForm::Call, &fn_gen_salt},
    {"PGP_SYM_ENCRYPT", 2, 3, kRandom | kFnCostly, FunctionForm::Call, &fn_pgp_sym_encrypt},
    {"PGP_SYM_DECRYPT", 2, 3, kStrict | kFnCostly, FunctionForm::Call, &fn_pgp_sym_decrypt},
    {"GEN_RANDOM_BYTES", 1, 1, kRandom, FunctionForm::Call, &fn_gen_random_bytes},
    {"GEN_RANDOM_UUID", 0, kVariadic, kFnVolatile | kFnRawArgs, FunctionForm::Call,
     &fn_gen_random_uuid, returns("", "uuid")},
};

}  // namespace

std::span<const FunctionDef> cipher_functions() { return kRows; }

}  // namespace kivdb
