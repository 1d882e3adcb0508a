// DILITHIUM3_VERSION, _PUBKEY, _KEYGEN, _SIGN and _VERIFY and PQ_SIGNATURE_SCHEME:
// post-quantum signatures with the server's process key pair, keys and signatures as
// lower-case hex text.
#include <string>

#include "crypto/hex.h"
#include "crypto/server_keypair.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// The argument-less functions are written with nothing at all between their parentheses.
std::string blank_inside(std::string_view name) {
    return make_error_text("function " + std::string(name) + " does not exist");
}

std::string fn_version(const CallArgs& a) {
    if (!a.source().empty()) return blank_inside("dilithium3_version");
    return std::string(kDilithium3Version);
}

std::string fn_scheme(const CallArgs& a) {
    if (!a.source().empty()) return blank_inside("pq_signature_scheme");
    return "CRYSTALS-Dilithium3";
}

std::string process_public_key_hex() {
    auto pair = server_pq_keypair();
    if (!pair) return make_error_text(pair.error());
    return bytes_to_hex((*pair)->public_key);
}

std::string fn_pubkey(const CallArgs& a) {
    if (!a.source().empty()) return blank_inside("dilithium3_pubkey");
    return process_public_key_hex();
}

// KEYGEN makes no new pair: it shows the process key like PUBKEY.
std::string fn_keygen(const CallArgs& a) {
    if (!a.source().empty()) return blank_inside("dilithium3_keygen");
    return process_public_key_hex();
}

// The message is the argument's text as it stands; SQL NULL is signed as its four letters.
std::string message_text(const CallArgs& a) {
    std::string text = a.value(0);
    return is_null_text(text) ? std::string("NULL") : text;
}

std::string fn_sign(const CallArgs& a) {
    const std::string message = message_text(a);
    auto pair = server_pq_keypair();
    if (!pair) return make_error_text(pair.error());
    return dilithium3_sign_hex(as_bytes(message), (*pair)->secret_key);
}

// Malformed input of any kind is "false", never an error.
std::string fn_verify(const CallArgs& a) {
    if (a.count() < 2) return "false";
    const std::string message = message_text(a);
    const std::string signature = a.value(1);
    auto pair = server_pq_keypair();
    if (!pair) return make_error_text(pair.error());
    if (a.count() == 2) {
        return dilithium3_verify_hex(as_bytes(message), signature, (*pair)->public_key) ? "true"
                                                                                        : "false";
    }
    auto key = dilithium3_public_key_from_hex(a.value(2));
    if (!key) return "false";
    return dilithium3_verify_hex(as_bytes(message), signature, *key) ? "true" : "false";
}

constexpr FunctionDef kRows[] = {
    {"DILITHIUM3_VERSION", 0, 0, 0, FunctionForm::Call, &fn_version},
    {"DILITHIUM3_PUBKEY", 0, 0, kFnVolatile | kFnCostly, FunctionForm::Call, &fn_pubkey},
    {"DILITHIUM3_KEYGEN", 0, 0, kFnVolatile | kFnCostly, FunctionForm::Call, &fn_keygen},
    {"DILITHIUM3_SIGN", 1, 1, kFnVolatile | kFnCostly, FunctionForm::Call, &fn_sign},
    {"PQ_SIGNATURE_SCHEME", 0, 0, 0, FunctionForm::Call, &fn_scheme},
    {"DILITHIUM3_VERIFY", 0, kVariadic, kFnVolatile | kFnLazy | kFnCostly, FunctionForm::Call,
     &fn_verify},
};

}  // namespace

std::span<const FunctionDef> signature_functions() { return kRows; }

}  // namespace kivdb
