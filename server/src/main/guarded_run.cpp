/*
 * Turns a fault caught while running a statement into one log line and the error result the client
 * receives.
 */
#include "main/guarded_run.h"

#include "core/text_util.h"
#include "main/log.h"
#include "pg/secret_redaction.h"

namespace qorkiv {

namespace {

constexpr std::size_t kLogCut = 80;

}  // namespace

kivdb::QueryResult statement_panic(std::string_view site, std::string_view statement,
                                   std::string_view what) {
    // Redaction comes before the cut, so it sees the whole statement.
    const std::string shown = redact_secrets(statement);
    log_err("[PANIC] Caught panic in " + std::string(site) + ": " +
            std::string(kivdb::truncate_utf8(shown, kLogCut)) + " — " + std::string(what));
    return internal_failure(what);
}

}  // namespace qorkiv
