// Storing a bundle's rows for a door: the PostgreSQL door and the UDP channel answer alike.
#pragma once

#include <string_view>

#include "core/query_result.h"
#include "kivpump/udp_sessions.h"

namespace qorkiv {

struct BundleOutcome {
    kivdb::QueryResult result;
    // Refused before any row reached the engine (bundles off, or a malformed bundle).
    bool refused = false;
};

// Checks the bundle and runs its rows as one INSERT through `run`, so the rows are stored, logged
// and on disk, all of them or none, before the door answers. Bundles switched off: "KIVBUNDLE
// DISABLED" (XX000); a malformed bundle, or rows the table refuses: "KIVBUNDLE ERROR: {}"
// (XX000) with the reason; no rows: "INSERT 0 0"; otherwise the INSERT's own result.
BundleOutcome ingest_bundle(std::string_view bytes, bool bundles_enabled,
                            const SessionStatementRunner& run);

}  // namespace qorkiv
