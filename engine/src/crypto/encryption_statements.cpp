// Encryption, wallet and column-protection statements: not built yet; each statement is refused as
// unsupported.
#include "core/statement.h"
#include "crypto/crypto_handlers.h"

namespace kivdb {

QueryResult rotate_encryption_key(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult set_column_encrypted(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_dna_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult set_column_dna(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult open_wallet_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult close_wallet_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult key_management(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
