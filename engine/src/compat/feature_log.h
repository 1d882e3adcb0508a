// How the compatibility statements that log themselves word a refused log append.
#pragma once

#include <string>

#include "core/query_result.h"

namespace kivdb {

// The statement fails and nothing is recorded.
inline QueryResult log_refusal(const std::string& error) {
    return QueryResult::error("WAL write failed: " + error + " — operation aborted");
}

}  // namespace kivdb
