// Encryption, wallet and key statements: each builds a transient keystore, opens the wallet
// file of the data directory into it and drops it at the end; the engine keeps only the wallet
// status, the encrypted-column marks and the DNA-protected columns. The marks are logged and
// re-logged at checkpoints (relog_protection_marks) so they survive restarts.
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "core/statement.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "crypto/crypto_handlers.h"
#include "crypto/field_dna.h"
#include "crypto/keystore.h"
#include "crypto/wallet.h"
#include "persistence/engine_persistence.h"
#include "persistence/persistence.h"
#include "schema/databases.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {
namespace {

constexpr std::string_view kOpen = "OPEN";
constexpr std::string_view kClosed = "CLOSED";

std::string wallet_directory(const Engine& engine) {
    const Persistence* persistence = engine.persistence();
    return persistence ? persistence->data_dir.string() : std::string("./kivdb_data");
}

std::uint64_t now_ns() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// The n-th (0-based) white-space separated word of `text`.
std::string_view word_at(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0;; ++i) {
        pos = text.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string_view::npos) return {};
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
        if (i == n) return text.substr(pos, end - pos);
        pos = end;
    }
}

// The column named after "ALTER COLUMN " in `text`, lower-cased; empty when there is none.
std::string altered_column(std::string_view text) {
    const std::size_t at = to_upper_ascii(text).find("ALTER COLUMN ");
    if (at == std::string::npos) return {};
    return to_lower_ascii(word_at(text.substr(at + 13), 0));
}

// Opens the wallet into `keystore` with the automatic pass phrase; whether the statement may go
// on: an open wallet stays open whatever that answers, a closed one must open.
bool open_automatically(const Engine& engine, TdeKeystore& keystore) {
    const Status opened =
        open_wallet(keystore, engine.wallet_auto_passphrase, wallet_directory(engine));
    return engine.wallet_status == kOpen || opened.ok();
}

QueryResult automatic_open_refused() {
    return QueryResult::error(
        "TDE wallet could not be opened automatically. Use ALTER SYSTEM SET WALLET OPEN "
        "'password'.");
}

}  // namespace

QueryResult rotate_encryption_key(Engine& engine, std::string_view /*text*/) {
    TdeKeystore keystore;
    if (!open_automatically(engine, keystore)) return automatic_open_refused();
    auto key = generate_random_key();
    if (!key) return QueryResult::error(key.error());
    engine.wallet_status = kOpen;
    (void)rotate_master_key(keystore, *key, now_ns());
    if (Status status = checkpoint_now(engine); !status) {
        return QueryResult::error("Key rotated but post-rotation checkpoint failed: " +
                                  status.error());
    }
    return QueryResult::command("ROTATE ENCRYPTION KEY — checkpoint forced");
}

// Marks the column as encrypted; nothing is enciphered, so the marks only record the request.
// A replayed mark was accepted with the wallet open once and is taken as it was.
QueryResult set_column_encrypted(Engine& engine, std::string_view text) {
    if (engine.wallet_status != kOpen && !engine.replaying_log) {
        return QueryResult::error(
            "TDE wallet must be OPEN before encrypting columns. Use ALTER SYSTEM SET WALLET "
            "OPEN.");
    }
    const std::string table = to_lower_ascii(word_at(text, 2));
    engine.encrypted_columns.push_back(table + ":" + altered_column(text));
    return QueryResult::command("ALTER COLUMN SET ENCRYPTED");
}

// CREATE DNA TABLE name (...): the table as CREATE TABLE makes it, every column protected.
QueryResult create_dna_table(Engine& engine, std::string_view text) {
    const std::string_view rest = text.size() > 17 ? text.substr(17) : std::string_view{};
    const std::string table = to_lower_ascii(rest.substr(0, rest.find_first_of(" \t\r\n(")));
    QueryResult created = run_nested_statement(engine, "CREATE TABLE " + std::string(rest));
    if (!created.ok) return created;
    if (const std::optional<std::size_t> at = find_table_index(engine.store(), table)) {
        std::vector<std::string> columns;
        for (const ColumnDef& column : engine.store().tables[*at].columns) {
            columns.push_back(to_lower_ascii(column.name));
        }
        for (const std::string& column : columns) protect_dna_column(engine, table, column);
    }
    return QueryResult::command("CREATE DNA TABLE");
}

QueryResult set_column_dna(Engine& engine, std::string_view text) {
    const std::string column = altered_column(text);
    if (!column.empty()) protect_dna_column(engine, to_lower_ascii(word_at(text, 2)), column);
    return QueryResult::command("ALTER COLUMN SET DNA");
}

void relog_protection_marks(const Engine& engine, std::vector<std::string>& texts) {
    // The checkpoint holds an immutable table's rows but not its mark: IF NOT EXISTS leaves the
    // table as the checkpoint made it and only marks it again (its column list is not read).
    for (const std::string& table :
         std::set<std::string>(engine.immutable_tables.begin(), engine.immutable_tables.end())) {
        if (table.starts_with("__") || !find_table_index(engine.store(), table) ||
            !relogged_here(engine, table)) {
            continue;
        }
        texts.push_back("CREATE IMMUTABLE TABLE IF NOT EXISTS " + table + " (x INTEGER)");
    }
}

void relog_encrypted_columns(const Engine& engine, std::vector<std::string>& texts) {
    for (const std::string& mark : engine.encrypted_columns) {
        const std::size_t colon = mark.find(':');
        texts.push_back("ALTER TABLE " + mark.substr(0, colon) + " ALTER COLUMN " +
                        mark.substr(colon + 1) + " SET ENCRYPTED");
    }
}

// A pass phrase that does not open the wallet is refused and the status keeps its value.
QueryResult open_wallet_statement(Engine& engine, std::string_view text) {
    const std::string passphrase =
        std::string(between_first_quotes(text).value_or(engine.wallet_default_passphrase));
    TdeKeystore keystore;
    if (Status opened = open_wallet(keystore, passphrase, wallet_directory(engine)); !opened) {
        return QueryResult::error("wallet could not be opened: " + opened.error());
    }
    engine.wallet_status = kOpen;
    return QueryResult::command("ALTER SYSTEM — WALLET OPEN");
}

QueryResult close_wallet_statement(Engine& engine, std::string_view /*text*/) {
    engine.wallet_status = kClosed;
    return QueryResult::command("ALTER SYSTEM — WALLET CLOSE");
}

// Adds a fresh random key to the transient keystore; a pass phrase in the statement is not read.
// A closed wallet that does not open automatically refuses it, as it refuses key rotation.
QueryResult key_management(Engine& engine, std::string_view /*text*/) {
    TdeKeystore keystore;
    if (!open_automatically(engine, keystore)) return automatic_open_refused();
    auto key = generate_random_key();
    if (!key) return QueryResult::error(key.error());
    (void)add_master_key(keystore, *key, now_ns());
    return QueryResult::command("KEY MANAGEMENT");
}

}  // namespace kivdb
