// crypto/ owns: SHA-256, HMAC, PBKDF2, SHAKE, Dilithium3, random bytes and the encryption, wallet
//           and archive-chain statements.
//         uses: core/, state/ and persistence/ (data directory, checkpoint), never statement/.
//         used by: the statement road, persistence/ and the server (SCRAM, passwords).
//
// Cryptography and data protection: encryption, wallet, column protection and the archive chain.
//
// Every statement handler of this subsystem, grouped by the file that holds it. Each takes
// the engine (the caller holds the engine lock) and the normalised statement text T, or its
// upper-cased copy U where the parameter is named `upper`, and answers the statement
// completely; failures travel in the QueryResult. The dispatch table names them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// crypto/encryption_statements.cpp: encryption, wallet and column-protection statements
QueryResult rotate_encryption_key(Engine& engine, std::string_view text);
QueryResult set_column_encrypted(Engine& engine, std::string_view text);
QueryResult create_dna_table(Engine& engine, std::string_view text);
QueryResult set_column_dna(Engine& engine, std::string_view text);
QueryResult open_wallet_statement(Engine& engine, std::string_view text);
QueryResult close_wallet_statement(Engine& engine, std::string_view text);
QueryResult key_management(Engine& engine, std::string_view text);
// Re-log writers: the immutable mark of each immutable table live in the current database
// (written in its turn), and one ALTER TABLE ... SET ENCRYPTED per encrypted-column mark (the
// DNA marks are re-logged with the other ALTER TABLE marks).
void relog_protection_marks(const Engine& engine, std::vector<std::string>& texts);
void relog_encrypted_columns(const Engine& engine, std::vector<std::string>& texts);

// crypto/archive_chain.cpp: the row-cap archive chain
QueryResult verify_archive_chain(Engine& engine);

}  // namespace kivdb
