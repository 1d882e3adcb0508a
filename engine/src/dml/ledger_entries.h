// The audit entries that INSERT INTO one of the ledger tables (kivdb_ledger,
// kivdb_audit_ledger, kivdb_contravention) records, and the read interface for their readers
// (chain verification, ledger functions).
//
// Entries are appended in order and never changed or removed: sequence n is the n-th entry
// (1, 2, 3, ...). Each entry's digest is the lower-case hex SHA-256 of
// "{sequence}:{first}:{second}:{third}", so a reader can recompute and compare it. They survive
// restart and checkpoint: replay of the logged INSERTs and the checkpoint's re-logged INSERTs
// rebuild the same list, sequence numbers and digests included.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kivdb {

class Engine;

struct AuditEntry {
    std::uint64_t sequence = 0;
    std::string first;
    std::string second;  // empty when the VALUES list had fewer values
    std::string third;
    std::string digest;  // 64 lower-case hex digits
    std::string level = "INFO";
    std::string status = "LOGGED";
};

// The text the digest of an entry is computed over.
std::string audit_entry_digest_input(const AuditEntry& entry);
// The digest an entry must carry (sha256 hex of audit_entry_digest_input).
std::string audit_entry_digest(const AuditEntry& entry);

// Every entry recorded so far, oldest first. The span is valid until the next ledger INSERT;
// the caller holds the engine lock.
std::span<const AuditEntry> audit_entries(const Engine& engine);

// The sequence of the first entry whose sequence is not its position (1, 2, 3, ...) or whose
// digest is not the one recomputed from its texts; nothing when every entry holds.
std::optional<std::uint64_t> first_bad_audit_sequence(std::span<const AuditEntry> entries);

// The chain over the entries' digests: starting from 64 zeros, each entry makes the value the
// sha256 hex of the previous value followed by its digest.
std::string audit_chain_hash(std::span<const AuditEntry> entries);

}  // namespace kivdb
