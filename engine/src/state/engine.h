// state/ owns: the Engine aggregate, EngineHandle and its lock, transaction state, statement
//          nesting, the nested-statement entry.
//        uses: core/ and the catalog records the aggregate holds (tests/layers/check_layers.py
//          names them).
//        used by: every subsystem and the statement road.
//
// Engine: all database state of one engine. Holding an Engine& means holding the engine lock.
//
// Fields are grouped by the subsystem that maintains them and read and written directly by
// its handlers. A subsystem adds its own state here (or as a sub-record of its own header).
// Each session has its own transaction (see EngineHandle); one current user, database and
// schema serve every connection.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compat/admin_records.h"
#include "compat/feature_records.h"
#include "core/capacity.h"
#include "core/dictionary_seed.h"
#include "core/query_result.h"
#include "core/session_settings.h"
#include "core/statement_log.h"
#include "core/table_store.h"
#include "crypto/protection_records.h"
#include "dml/ledger_entries.h"
#include "dml/page_store.h"
#include "expr/table_expr_cache.h"
#include "plsql/cursor_catalog.h"
#include "plsql/routine_catalog.h"
#include "registry/module_registry.h"
#include "schema/access_records.h"
#include "schema/comment_catalog.h"
#include "schema/constraint_records.h"
#include "schema/key_index.h"
#include "schema/partitions.h"
#include "schema/sequence_catalog.h"
#include "schema/trigger_catalog.h"
#include "schema/user_account.h"
#include "schema/view_catalog.h"
#include "state/instance_activity.h"
#include "state/session_names.h"
#include "state/statement_context.h"
#include "state/statement_nesting.h"
#include "state/transaction_state.h"

namespace kivdb {

struct Persistence;

// DBMS_OUTPUT keeps this many of the latest lines; older ones are dropped.
inline constexpr std::size_t kMaxDbmsOutputLines = 10000;

struct SchemaDef {
    std::string name;
    std::string owner;
    std::vector<std::string> tables;
};

struct EditionDef {
    std::string name;
    std::string parent;
};

struct TablespaceDef {
    std::string name;
    std::string data_file;
    std::vector<std::string> tables;
    std::uint64_t size_mb = 0;
    std::uint64_t used_mb = 0;
    bool online = true;
    bool autoextend = true;
    bool is_default = false;  // SYSTEM only
};

// The records that name a table by its position in a TableStore. They belong to the database
// they were made in: USE swaps them together with the store, so they never act on another
// database's tables.
struct PositionalCatalogs {
    std::vector<IndexDef> index_defs;
    std::vector<ForeignKeyDef> foreign_keys;
    ColumnDefaults column_defaults;
    std::vector<TriggerDef> triggers;
};

class Engine {
  public:
    // admin_verifier: the administrator's password verifier text, kept on the account.
    explicit Engine(std::string admin_verifier = {});
    // The administrator's verifier the engine was built with (before any ALTER USER).
    const std::string& initial_admin_verifier() const { return admin_verifier_; }
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    TableStore& store() { return *table_store; }
    const TableStore& store() const { return *table_store; }

    // --- Transaction state (data modification) ---
    // The running session's transaction (empty for the server's own statements).
    TransactionState transaction;
    // The open transactions of the sessions not running a statement now.
    std::map<SessionId, TransactionState> parked_transactions;
    // Whether any session's transaction is open, the running one's or a parked one.
    bool any_transaction_open() const {
        return transaction.in_transaction || !parked_transactions.empty();
    }

    // --- Schema catalogs ---
    std::vector<IndexDef> index_defs;
    std::vector<BitmapIndexDef> bitmap_indexes;
    std::vector<SequenceDef> sequences;
    std::uint64_t sequences_created = 0;  // numbers each new sequence's incarnation
    std::vector<ForeignKeyDef> foreign_keys;
    ColumnDefaults column_defaults;
    // COMMENT ON descriptions of relations and their columns.
    CommentCatalog comments;
    // Call key_indexes.clear() whenever the current TableStore is replaced. Statements that
    // share the engine lock bring a stale structure up to date only under key_indexes_mutex.
    KeyIndexCatalog key_indexes;
    mutable std::mutex key_indexes_mutex;
    std::vector<UserAccount> users;
    std::unordered_set<std::string> immutable_tables;  // also "__audit__"/"__tde__" markers
    std::unordered_set<std::string> rls_enabled_tables;
    // Policies, DBMS_RLS columns, DNA PROTECTED and INMEMORY marks (schema/access_records.h).
    AccessRecords access;
    // Compiled CHECK conditions and SET / RETURNING expressions of the write paths.
    TableExprCache expr_cache;
    ViewCatalog views;  // views and materialized views, shared by every database
    // (table, column) marks of SET UNUSED, lower-cased; in memory only.
    std::set<std::pair<std::string, std::string>> unused_columns;
    std::vector<TriggerDef> triggers;  // creation order
    // PARTITION BY / PARTITION OF bounds and VECTOR / TENSOR column shapes.
    PartitionCatalog partitions;
    std::vector<ColumnShape> vector_tensor_columns;

    // --- Ledger tables: entries recorded by INSERT INTO them (read via dml/ledger_entries.h) ---
    std::vector<AuditEntry> audit_entries;

    // --- Databases, schemas and the current context ---
    std::unique_ptr<TableStore> table_store;
    std::unordered_map<std::string, std::unique_ptr<TableStore>> other_databases;
    // The positional records of each database in other_databases, under the same name.
    std::unordered_map<std::string, PositionalCatalogs> other_database_catalogs;
    std::string current_database = "kivdb";
    std::string current_user = "admin";
    std::vector<SchemaDef> schemas;
    std::string current_schema = "public";
    std::vector<std::string> search_path;
    std::string current_container = "CDB$ROOT";
    std::uint16_t listen_port = 15432;  // the PostgreSQL door's port, set once it is bound
    std::vector<EditionDef> editions;
    std::string current_edition = "ORA$BASE";

    // --- Statement settings and the statement entry ---
    // The running statement's own state: the engine's for an exclusive holder, the reader's
    // for a statement that shares the lock (state/statement_context.h).
    StatementContext& statement() const {
        const ReaderBinding& binding = t_reader_binding;
        return binding.engine == this ? *binding.context : own_statement_;
    }
    SessionSettings settings;
    ModuleRegistry module_registry;
    // PREPARE ... AS and LISTEN: shared by every connection and every copy of the engine, under
    // a lock of their own (the handle's session engine reaches them without the engine lock).
    std::shared_ptr<SessionNames> session_names = std::make_shared<SessionNames>();

    // --- Durability: none attached until start-up attaches them ---
    // The data directory of the server this engine serves (empty: none). It is the server's,
    // whichever engine (read view, kernel, worker copy) runs a statement: no statement writes a
    // file inside it, as a file there could replace the checkpoint or the log.
    std::string data_directory;
    // Whether `target` lies inside the data directory once links and ".." are resolved.
    bool writes_into_data_directory(const std::string& target) const;
    // The data directory, log and checkpoint; null until start-up attaches them.
    Persistence* persistence() { return persistence_.get(); }
    const Persistence* persistence() const { return persistence_.get(); }
    void set_persistence(std::unique_ptr<Persistence> persistence);
    // True while start-up replays the log: a replayed statement was accepted once, so checks
    // of state that is not logged (the wallet status) do not apply to it again.
    bool replaying_log = false;
    // What the statement entry logs through and undoes with; null: nothing is logged/undone.
    std::unique_ptr<StatementLog> statement_log;
    std::unique_ptr<UndoJournal> undo_journal;

    // --- Storage ---
    PageStoreSizes page_store_sizes;
    // Key -> row position hints beside the table store (dml/page_store_hints.h); memory only.
    PageStore page_store;

    // --- Feature state ---
    // The instance record: sessions, statement history, counters and SELECT samples; readers
    // record in it side by side, and read views share their engine's.
    std::shared_ptr<InstanceActivity> activity = std::make_shared<InstanceActivity>();
    std::vector<TablespaceDef> tablespaces;
    std::string cluster_role = "PRIMARY";
    // Tickets (durable) and the memory-only records of the compatibility statements.
    TicketTracker tickets;
    FeatureRecords features;
    // PDBs, links, view logs, audit policies, ORDS, realms, redaction and the recycle bin.
    AdminRecords admin;
    TemporaryLobs temp_lobs;
    std::string replication_mode = "async";
    std::string wallet_status = "CLOSED";
    // Pass phrases of the wallet file: automatic opens, and WALLET OPEN without a quoted one.
    std::string wallet_auto_passphrase = "quimbo";
    std::string wallet_default_passphrase = "tangelo";
    // "{table}:{column}" marks of ALTER COLUMN ... SET ENCRYPTED (stored in clear; in memory).
    std::vector<std::string> encrypted_columns;
    // Row cap and its archive chain, immutable tables' insert chains, DNA-protected columns.
    RowCapCounters row_cap;
    ArchiveChain archive_chain;
    TableChains table_chains;
    DnaColumns dna_columns;
    // Explicit cursors by lower-case name, shared by every connection; never logged.
    CursorCatalog cursors;
    // Numbered DBMS_SQL cursors, shared by every connection; never logged.
    DbmsSqlCatalog dbms_sql;
    // Stored functions, procedures, packages (with their state), types and compound triggers.
    PlCatalog plsql;
    // Lines put by DBMS_OUTPUT.PUT_LINE, newest last, at most kMaxDbmsOutputLines.
    std::deque<std::string> dbms_output_lines;

    // --- Seeded dictionary data ---
    DictionarySeed dictionary;

  private:
    std::string admin_verifier_;
    std::unique_ptr<Persistence> persistence_;
    mutable StatementContext own_statement_;
};

// The private engines of read views, per-connection kernels and speed-mode workers, made from
// `parent`: the administrator's password text is "!", which matches no verifier; the data
// directory and the session names are the parent's.
std::unique_ptr<Engine> make_internal_engine(const Engine& parent);

}  // namespace kivdb
