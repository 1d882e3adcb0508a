// A bundle stored at once through the session's statement road.
#include "kivpump/bundle_ingest.h"

#include "kivpump/bundle_format.h"

namespace qorkiv {

namespace {

constexpr std::string_view kInternalError = "XX000";

}  // namespace

BundleOutcome ingest_bundle(std::string_view bytes, bool bundles_enabled,
                            const SessionStatementRunner& run) {
    if (!bundles_enabled) {
        return {kivdb::QueryResult::error("KIVBUNDLE DISABLED", std::string(kInternalError)), true};
    }
    auto insert = bundle_to_insert(bytes);
    if (!insert) {
        return {kivdb::QueryResult::error("KIVBUNDLE ERROR: " + insert.error(),
                                          std::string(kInternalError)),
                true};
    }
    if (insert->rows == 0) return {kivdb::QueryResult::command("INSERT 0 0"), false};
    return {run(insert->sql), false};
}

}  // namespace qorkiv
