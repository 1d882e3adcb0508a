// The records of the administration statements: pluggable databases, database links,
// materialized view logs, audit policies, ORDS entries, vault realms, redaction policies and the
// recycle bin. The definitions last (their statements are logged and the records re-logged over
// checkpoints); PDB open modes, ORDS entries and the recycle bin live in memory only. They are
// metadata: nothing routes, audits, restricts or redacts because of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivdb {

struct PluggableDatabase {
    std::string name;                   // lower-cased, unique
    std::string admin_user;             // lower-cased
    std::string open_mode = "MOUNTED";  // MOUNTED, READ WRITE, READ WRITE RESTRICTED, UNPLUGGED
    std::uint64_t total_size_mb = 0;
    std::int32_t id = 0;  // the count of PDBs before its creation, plus 2
    bool restricted = false;
    bool saved_state = false;
    // Whether its CREATE added the administrator account (DROP removes only such an account).
    bool owns_admin = false;
};

struct DatabaseLink {
    std::string name;  // lower-cased
    std::string host;
    std::string database = "kivdb";
    std::string user;  // lower-cased; the password is never kept
    std::uint16_t port = 15432;
};

struct AuditPolicy {
    std::string name;                  // lower-cased, unique
    std::vector<std::string> actions;  // upper-cased, in the order written
    std::vector<std::string> users;    // lower-cased, set by AUDIT POLICY ... BY
    std::optional<std::string> condition;
    bool enabled = false;
};

struct OrdsSchemaEntry {
    std::string key;  // "schema:{name}"
    std::string url_pattern;
};

struct VaultRealm {
    std::string name;  // lower-cased, unique
    std::string description;
    bool enabled = true;
};

struct RedactionPolicy {
    std::string policy_name;    // lower-cased
    std::string object_name;    // lower-cased
    std::string column_name;    // lower-cased
    std::string function_type;  // upper-cased
    std::string function_parameters;
    std::string expression;
};

struct RecycleBinEntry {
    std::string former_name;
    std::string slot_name;
};

struct AdminRecords {
    std::vector<PluggableDatabase> pdbs;              // creation order
    std::map<std::string, DatabaseLink> db_links;     // by name
    std::map<std::string, std::string> mview_logs;    // table -> "mlog$_{table}"
    std::vector<AuditPolicy> audit_policies;          // creation order
    std::vector<OrdsSchemaEntry> ords_schemas;        // call order, repeats kept
    std::map<std::string, std::string> ords_objects;  // object -> alias
    std::vector<VaultRealm> vault_realms;
    std::vector<RedactionPolicy> redaction_policies;
    std::vector<RecycleBinEntry> recycle_bin;  // nothing puts tables here: DROP keeps none
    // The password a PDB's administrator account starts with (`security.pdb_admin_password`).
    std::string pdb_admin_password = "reset_this_at_onboard";
};

// The temporary LOBs of DBMS_LOB, by locator number; in memory only, and read by no query, so
// read views do not copy them. next_id also numbers SODA documents.
struct TemporaryLobs {
    std::unordered_map<std::uint64_t, std::string> contents;
    std::vector<std::uint64_t> ids;  // live locators in creation order
    std::uint64_t next_id = 1;
};

}  // namespace kivdb
