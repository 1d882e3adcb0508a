// backup/ owns: BACKUP and RESTORE DATABASE (the snapshot, its cipher envelope and the statement
//          clauses), the console's backup bundle and the SQL dump of the tables.
//        uses: core/, state/, crypto/ (SHA-256), persistence/ (CRC-32, durable files,
//          checkpoints) and schema/ (the catalog records a restore carries over).
//        used by: persistence/backup.cpp (the statement handlers); the bundle and the dump
//          serve the console and the engines the server seeds from the shared one.
//
// The database snapshot: every live table and live row of one TableStore in fixed-width
// fields, closed by a CRC-32 of everything before it. Grammar in docs/backup_format.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"

namespace kivdb {

inline constexpr std::string_view kSnapshotMagic = "VLBAK";
inline constexpr std::uint8_t kSnapshotVersion = 4;

struct EncodedSnapshot {
    std::string bytes;  // the whole file, trailer included
    std::uint32_t tables = 0;
    std::uint64_t rows = 0;
};

// The snapshot of the store's live tables and live rows, stamped with `unix_seconds`. A name
// over 255 bytes, a text over 65,535 bytes or a count over 32 bits does not fit the format and
// fails the whole snapshot ("BACKUP DATABASE: ..."), so no length ever disagrees with its bytes.
Result<EncodedSnapshot> encode_snapshot(const TableStore& store, std::uint64_t unix_seconds);

struct DecodedSnapshot {
    std::vector<TableDef> tables;  // live, positions 0, 1, 2 ... in file order
    std::vector<RowList> rows;     // parallel to tables
    std::uint64_t row_count = 0;
};

// Reads a whole snapshot, checking everything before returning anything: "RESTORE: invalid
// backup format" (too short, wrong magic or version, a count or length that does not match
// the bytes, a table name empty or given twice) or "RESTORE: checksum mismatch — backup file
// is damaged". Names and texts are read as UTF-8 with invalid sequences replaced; unknown type
// codes read as TEXT and unknown constraint codes as none. Each SERIAL column continues after
// the largest value it holds.
Result<DecodedSnapshot> decode_snapshot(std::string_view bytes);

}  // namespace kivdb
