// BACKUP and RESTORE DATABASE: the snapshot of the current database written to a file of the
// administrator's choice, optionally enciphered, and read back all or nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "backup/backup_clauses.h"
#include "backup/bundle_format.h"
#include "backup/bundle_restore.h"
#include "backup/envelope_cipher.h"
#include "backup/snapshot.h"
#include "backup/store_swap.h"
#include "crypto/sha256.h"
#include "crypto/zeroize.h"
#include "persistence/durable_file.h"
#include "persistence/engine_persistence.h"
#include "persistence/persistence.h"
#include "persistence/persistence_handlers.h"
#include "persistence/utc_time.h"
#include "state/engine.h"
#include "state/engine_handle.h"

namespace kivdb {
namespace {

// Sealing and opening both register the key under this id through backup_cipher, so changing it
// would affect the files already written.
constexpr std::uint32_t kBackupKeyId = 1;
// The SQLSTATE both statements return when they are issued inside a transaction block.
constexpr std::string_view kActiveTransaction = "25001";

using Clock = std::chrono::steady_clock;

std::string elapsed_ms(Clock::time_point started) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return std::to_string(elapsed.count());
}

// A fresh context keyed from the statement's key text, with key id 1: no nonce, no counter,
// no rotation, so one key text always gives one keystream.
std::unique_ptr<EnvelopeCipher> backup_cipher(std::string_view key_text) {
    auto cipher = std::make_unique<EnvelopeCipher>(zero_clock, zero_clock);
    envelope_set_master_key(*cipher, key_text);
    envelope_add_key(*cipher, kBackupKeyId);
    return cipher;
}

// The sealed bytes sit in the cipher's output, and the cipher is destroyed on return, so they are
// copied into a string of exactly the sealed length. A length of zero is how envelope_seal reports
// failure here.
Result<std::string> seal_snapshot(std::string_view snapshot, std::string_view key_text) {
    auto cipher = backup_cipher(key_text);
    const std::size_t sealed = envelope_seal(*cipher, kBackupKeyId, as_bytes(snapshot));
    if (sealed == 0) {
        return Error{"BACKUP DATABASE: snapshot too large to encrypt (limit " +
                     std::to_string(kEnvelopeMaxPlaintext) + " bytes)"};
    }
    return std::string(reinterpret_cast<const char*>(cipher->output.data()), sealed);
}

Result<std::string> open_snapshot(const std::string& file, std::string_view key_text) {
    auto cipher = backup_cipher(key_text);
    // The file's size serves as the room for the plain text; the string is cut to the opened
    // length only once opening has succeeded.
    std::string plain(file.size(), '\0');
    const std::size_t opened = envelope_open(
        *cipher, as_bytes(file),
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(plain.data()), plain.size()));
    if (opened == 0) {
        // The buffer may have been partly filled before the failure, so it is wiped before its
        // memory is released.
        zeroize(plain.data(), plain.size());
        return Error{"RESTORE: decryption failed — wrong key?"};
    }
    plain.resize(opened);
    return plain;
}

// A regular file only: a device or a pipe could feed the reader without end.
Result<std::string> read_backup_file(const std::string& path) {
    // The word struct is needed because stat is also the name of a function.
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes the check below, while a
    // link to a directory is refused like the directory itself.
    if (::stat(path.c_str(), &info) != 0) return Error{"RESTORE: file not found: " + path};
    if (!S_ISREG(info.st_mode)) {
        // A directory gets the system's own text for EISDIR; every other kind of non-regular file
        // shares one fixed wording.
        const std::string reason =
            S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return Error{"RESTORE: cannot read file: " + reason};
    }
    auto bytes = read_whole_file(path);
    if (!bytes) return Error{"RESTORE: cannot read file: " + bytes.error()};
    return bytes;
}

// TABLES and ROWS come from the snapshot, but BYTES and CHECKSUM are taken from the bytes written
// to the file. With a key they therefore describe the enciphered file, and its SHA-256 can be
// compared without knowing the key.
QueryResult backup_result(const EncodedSnapshot& snapshot, const std::string& written,
                          Clock::time_point started) {
    QueryResult result = QueryResult::rowset(
        {{"STATUS", 25, ValueType::Text},
         {"TABLES", 23, ValueType::Integer},
         {"ROWS", 20, ValueType::BigInt},
         {"BYTES", 20, ValueType::BigInt},
         {"ELAPSED_MS", 20, ValueType::BigInt},
         {"CHECKSUM", 25, ValueType::Text}},
        {{"OK", std::to_string(snapshot.tables), std::to_string(snapshot.rows),
          std::to_string(written.size()), elapsed_ms(started), sha256_hex(written)}});
    result.message = "BACKUP DATABASE";
    return result;
}

// Takes plain counts rather than a snapshot, so that the snapshot path and the bundle path can
// share one result layout.
QueryResult restore_result(std::uint64_t table_count, std::uint64_t row_count,
                           const RestoreClauses& clauses, Clock::time_point started) {
    const std::string tables = std::to_string(table_count);
    const std::string rows = std::to_string(row_count);
    const std::string note = clauses.timestamp
                                 ? " — PITR to timestamp " + std::to_string(*clauses.timestamp)
                                 : std::string();
    QueryResult result =
        QueryResult::rowset({{"STATUS", 25, ValueType::Text},
                             {"TABLES", 23, ValueType::Integer},
                             {"ROWS", 20, ValueType::BigInt},
                             {"ELAPSED_MS", 20, ValueType::BigInt},
                             {"DETAILS", 25, ValueType::Text}},
                            {{"OK", tables, rows, elapsed_ms(started),
                              "Restored " + tables + " tables, " + rows + " rows" + note}});
    result.message = "RESTORE DATABASE";
    return result;
}

// Opens and checks the whole snapshot before anything changes.
Result<DecodedSnapshot> load_snapshot(const std::string& file, const RestoreClauses& clauses) {
    if (clauses.key) {
        auto plain = open_snapshot(file, *clauses.key);
        if (!plain) return Error{plain.error()};
        // The guard covers both outcomes of decoding. The returned value is built before the guard
        // is destroyed, so the plain text is still intact while decode_snapshot reads it.
        ZeroOnExit wipe(*plain);
        return decode_snapshot(*plain);
    }
    return decode_snapshot(file);
}

// Replaces the tables in three steps: decode everything, swap the tables in, then checkpoint. A
// decoding error returns before the engine is touched, and a checkpoint error is undone with the
// tables the swap handed back.
QueryResult restore_snapshot(Engine& engine, const std::string& file, const RestoreClauses& clauses,
                             Clock::time_point started) {
    auto snapshot = load_snapshot(file, clauses);
    if (!snapshot) return QueryResult::error(snapshot.error());
    // Built before the swap because the tables are moved out of the snapshot just below, and their
    // count could not be relied on afterwards. ELAPSED_MS is also fixed here, so it covers reading
    // and decoding but not the swap or the checkpoint.
    QueryResult result =
        restore_result(snapshot->tables.size(), snapshot->row_count, clauses, started);
    // The replaced catalog has to be kept until the checkpoint has succeeded, since it is the only
    // thing swap_back can restore from.
    ReplacedCatalog replaced =
        swap_in_tables(engine, std::move(snapshot->tables), std::move(snapshot->rows));
    // The restore is not logged: a checkpoint makes it durable, so neither the file nor the key
    // is needed again. Without it the old tables come back.
    if (auto saved = checkpoint_now(engine); !saved) {
        swap_back(engine, std::move(replaced));
        return QueryResult::error("RESTORE DATABASE: checkpoint failed, database unchanged: " +
                                  saved.error());
    }
    // Reached only after the checkpoint has succeeded, so an OK row means the restored tables are
    // durable.
    return result;
}

}  // namespace

// Refusals come first: an open transaction, bad clauses, then a forbidden target, all before the
// store is encoded. The snapshot is built whole in memory, sealed if a key was given, and written
// in one call, so a sealing error leaves the target path untouched.
QueryResult backup_database(Engine& engine, std::string_view text) {
    if (engine.transaction.in_transaction) {
        return QueryResult::error("BACKUP DATABASE cannot run inside a transaction block",
                                  std::string(kActiveTransaction));
    }
    auto clauses = parse_backup_clauses(text);
    if (!clauses) return QueryResult::error(clauses.error());
    // Gives the guard a string to refer to when the statement has no key. It is declared first so
    // that it outlives the guard.
    std::string no_key;
    ZeroOnExit wipe_key(clauses->key ? *clauses->key : no_key);
    // A snapshot written there could replace the checkpoint or a log segment.
    if (engine.writes_into_data_directory(clauses->path)) {
        return QueryResult::error("BACKUP DATABASE: target is inside the data directory", "42501");
    }
    // Started after parsing, so ELAPSED_MS covers encoding, sealing and writing the file.
    const auto started = Clock::now();
    auto snapshot = encode_snapshot(engine.store(), unix_now_seconds());
    if (!snapshot) return QueryResult::error(snapshot.error());
    std::string written = snapshot->bytes;
    if (clauses->key) {
        auto sealed = seal_snapshot(snapshot->bytes, *clauses->key);
        if (!sealed) return QueryResult::error(sealed.error());
        // From here on the sealed bytes stand in for the plain ones, so the file, its reported
        // size and its checksum all agree.
        written = std::move(*sealed);
    }
    if (auto saved = write_file_atomically(clauses->path, written); !saved) {
        return QueryResult::error("BACKUP write failed: " + saved.error());
    }
    return backup_result(*snapshot, written, started);
}

// Checks the engine's state before parsing or reading anything, then picks the format. A given key
// leads to the snapshot path without looking at the file's contents; otherwise the bundle test
// decides, and whatever is not a bundle is decoded as a plain snapshot.
QueryResult restore_database(Engine& engine, std::string_view text) {
    if (engine.transaction.in_transaction) {
        return QueryResult::error("RESTORE DATABASE cannot run inside a transaction block",
                                  std::string(kActiveTransaction));
    }
    // Another session's open changes are undone by position: replaced tables would take them.
    const auto changed = [](const auto& parked) {
        // Either sign of work is enough to block the restore: an undo entry or a pending
        // statement. A parked transaction that has changed nothing has neither and does not block
        // it.
        return parked.second.undo_log.size() != 0 || !parked.second.pending_statements.empty();
    };
    if (std::any_of(engine.parked_transactions.begin(), engine.parked_transactions.end(),
                    changed)) {
        return QueryResult::error(std::string(kTransactionBusyMessage),
                                  std::string(kLockNotAvailable));
    }
    // The enclosing statement holds positions into the tables a restore would replace.
    if (engine.statement().nesting.depth() > 1) {
        // The RESTORE statement itself accounts for a depth of one, so anything deeper means
        // another statement is running it.
        return QueryResult::error("RESTORE DATABASE cannot run inside another statement");
    }
    auto clauses = parse_restore_clauses(text);
    if (!clauses) return QueryResult::error(clauses.error());
    std::string no_key;
    ZeroOnExit wipe_key(clauses->key ? *clauses->key : no_key);
    // Taken before the file is read, so reading counts towards ELAPSED_MS on both paths.
    const auto started = Clock::now();
    auto file = read_backup_file(clauses->path);
    if (!file) return QueryResult::error(file.error());
    // The console's bundle brings back every catalog record with the tables; it is never
    // enciphered, so a key names a snapshot.
    if (clauses->key || !is_backup_bundle(*file)) {
        return restore_snapshot(engine, *file, *clauses, started);
    }
    auto restored = restore_backup_bundle(engine, *file);
    if (!restored) return QueryResult::error(restored.error());
    // The bundle has already been restored at this point, so unlike in restore_snapshot the
    // elapsed time includes applying it.
    return restore_result(restored->tables, restored->rows, *clauses, started);
}

}  // namespace kivdb
