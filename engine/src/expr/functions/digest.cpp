// Digests and encodings: DIGEST, HMAC, ENCODE, DBMS_CRYPTO.HASH, DNA_FINGERPRINT and
// DNA_VERIFY. Bytes results are written "\x" and lower-case hex, as PostgreSQL writes bytea.
#include <cstdio>
#include <optional>
#include <string>

#include "crypto/byte_encodings.h"
#include "crypto/fnv.h"
#include "crypto/hex.h"
#include "crypto/named_digest.h"
#include "crypto/sha256.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// Computes digests, keyed digests and text encodings for SQL calls, and exports them as rows for
// the function table. An implementation reads its arguments as text, picks an algorithm by name or
// numeric code, and returns the result as text. Failures travel the same way, as an error text in
// place of the result.
constexpr std::uint8_t kStrict = kFnStrict;

// A "\x" value made only of hex pairs is the bytes it spells (a digest fed back in); any
// other value is its own text.
std::string data_bytes(const std::string& value) {
    // The prefix test comes first so that plain text is never decoded. A "\x" value that fails to
    // decode is no error here and is hashed as written, unlike in fn_encode, which reports it.
    if (!value.starts_with("\\x")) return value;
    auto bytes = bytea_value_bytes(value);
    return bytes ? *bytes : value;
}

// `error` is written only when no kind is found, so callers test the returned kind and then return
// `error` as their result.
std::optional<DigestKind> digest_kind(const std::string& name, std::string& error) {
    auto kind = digest_kind_by_name(name);
    if (!kind) error = make_error_text("Cannot use \"" + name + "\": No such hash algorithm");
    return kind;
}

std::string fn_digest(const CallArgs& a) {
    std::string error;
    const auto kind = digest_kind(a.value(1), error);
    if (!kind) return error;
    return bytea_text(named_digest(*kind, as_bytes(data_bytes(a.value(0)))));
}

std::string fn_hmac(const CallArgs& a) {
    std::string error;
    const auto kind = digest_kind(a.value(2), error);
    if (!kind) return error;
    // The second argument is the key and the first is the data; both go through data_bytes, so
    // either may be given as "\x" hex.
    const std::string key = data_bytes(a.value(1));
    return bytea_text(named_hmac(*kind, as_bytes(key), as_bytes(data_bytes(a.value(0)))));
}

std::string fn_encode(const CallArgs& a) {
    auto bytes = bytea_value_bytes(a.value(0));
    if (!bytes) return make_error_text(bytes.error());
    auto text = encode_bytes(a.value(1), as_bytes(*bytes));
    if (!text) return make_error_text(text.error());
    // Checked on the encoded text because an encoding can be longer than its input: hex takes two
    // characters per byte.
    if (text->size() > fn::kMaxResultBytes) return fn::too_large_error();
    return *text;
}

std::string fnv_hex(std::string_view text) {
    // Sixteen hex digits and the terminating zero. The padding in the format keeps the length
    // fixed for small hashes.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx",
                  static_cast<unsigned long long>(fnv1a_64(as_bytes(text))));
    return out;
}

// The package's type codes: 2 MD5, 3 SHA-1, 4 SHA-256, 5 SHA-384, 6 SHA-512.
std::optional<DigestKind> dbms_crypto_kind(std::int64_t code) {
    switch (code) {
        case 2:
            return DigestKind::kMd5;
        case 3:
            return DigestKind::kSha1;
        case 4:
            return DigestKind::kSha256;
        case 5:
            return DigestKind::kSha384;
        case 6:
            return DigestKind::kSha512;
        default:
            return std::nullopt;
    }
}

std::string fn_dbms_crypto_hash(const CallArgs& a) {
    // The data is hashed as its own text, without data_bytes, so a "\x" value is not decoded here.
    // With one argument the result is the 64-bit FNV-1a hash and no type code is read.
    const std::string data = a.value(0);
    if (a.count() == 1) return fnv_hex(data);
    auto code = fn::int_arg(a, 1);
    if (!code) return code.error();
    const auto kind = dbms_crypto_kind(*code);
    // A code outside 2 to 6 ends here, so 1 gives "invalid hash type code: 1".
    if (!kind) return make_error_text("invalid hash type code: " + std::to_string(*code));
    return bytes_to_hex(as_bytes(named_digest(*kind, as_bytes(data))));
}

std::string fn_dna_fingerprint(const CallArgs& a) { return sha256_hex(a.value(0)); }

std::string fn_dna_verify(const CallArgs& a) { return is_null_text(a.value(0)) ? "false" : "true"; }

// Strict rows are not called with a NULL argument, so their implementations do not test for one. A
// row without returns(...) states no type, and typed_function passes over it.
constexpr FunctionDef kRows[] = {
    {"DIGEST", 2, 2, kStrict, FunctionForm::Call, &fn_digest, returns("text,text", "bytea")},
    {"HMAC", 3, 3, kStrict, FunctionForm::Call, &fn_hmac},
    {"ENCODE", 2, 2, kStrict, FunctionForm::Call, &fn_encode, returns("bytea,text", "text")},
    {"DBMS_CRYPTO.HASH", 1, 2, kStrict, FunctionForm::Call, &fn_dbms_crypto_hash},
    {"DNA_FINGERPRINT", 1, 1, kStrict, FunctionForm::Call, &fn_dna_fingerprint},
    {"DNA_VERIFY", 1, 1, 0, FunctionForm::Call, &fn_dna_verify},
};

}  // namespace

std::span<const FunctionDef> digest_functions() { return kRows; }

}  // namespace kivdb
