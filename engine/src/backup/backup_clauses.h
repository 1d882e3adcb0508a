// The clauses of BACKUP DATABASE and RESTORE DATABASE, read from the statement text alone:
//   BACKUP DATABASE TO 'path' [ENCRYPTED BY 'key']
//   RESTORE DATABASE FROM 'path' [TO TIMESTAMP 'n'] [DECRYPTED BY 'key']
// Keywords are found (any case) outside quoted text; each value is one SQL literal ('' inside
// is one quote), a double-quoted text or bare text, so a path may hold " to " or a quote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

struct BackupClauses {
    std::string path;
    std::optional<std::string> key;  // ENCRYPTED BY; an empty key still enciphers
};

// Fails with "BACKUP DATABASE: expected TO 'path'" (no TO, a value that is not one literal,
// ENCRYPTED BY before TO) or "BACKUP DATABASE: empty path".
Result<BackupClauses> parse_backup_clauses(std::string_view text);

struct RestoreClauses {
    std::string path;                       // may be empty: the file is then not found
    std::optional<std::int64_t> timestamp;  // TO TIMESTAMP, when it is a 64-bit integer
    std::optional<std::string> key;         // DECRYPTED BY
};

// Fails with "RESTORE DATABASE: expected FROM 'path'" (no FROM, a value that is not one
// literal, clauses out of the order FROM, TO TIMESTAMP, DECRYPTED BY).
Result<RestoreClauses> parse_restore_clauses(std::string_view text);

}  // namespace kivdb
