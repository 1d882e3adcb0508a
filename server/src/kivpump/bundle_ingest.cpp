// A bundle stored at once through the session's statement road.
#include "kivpump/bundle_ingest.h"

#include <string>
#include <utility>

#include "kivpump/bundle_format.h"

namespace qorkiv {

namespace {

constexpr std::string_view kInternalError = "XX000";

kivdb::QueryResult bundle_error(const std::string& reason) {
    return kivdb::QueryResult::error("KIVBUNDLE ERROR: " + reason, std::string(kInternalError));
}

}  // namespace

BundleOutcome ingest_bundle(std::string_view bytes, bool bundles_enabled,
                            const SessionStatementRunner& run) {
    if (!bundles_enabled) {
        return {kivdb::QueryResult::error("KIVBUNDLE DISABLED", std::string(kInternalError)), true};
    }
    auto insert = bundle_to_insert(bytes);
    if (!insert) return {bundle_error(insert.error()), true};
    if (insert->rows == 0) return {kivdb::QueryResult::command("INSERT 0 0"), false};
    kivdb::QueryResult stored = run(insert->sql);
    // Rows the table refuses are the bundle's failure too, worded like its other refusals.
    if (!stored.ok) return {bundle_error(stored.message), false};
    return {std::move(stored), false};
}

}  // namespace qorkiv
