// The log record a compatibility handler writes for itself, before its change, because the
// dispatcher logs none of its statements.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Appends `text` to the log at once (also inside a transaction: these records are not part of
// one). Nothing when it was written or no log is attached; else the refusal "WAL write failed:
// {} — operation aborted", after which the caller changes nothing.
std::optional<QueryResult> log_before_change(Engine& engine, std::string_view text);

}  // namespace kivdb
