// The log record a compatibility handler writes for itself.
#include "compat/own_record.h"

#include <string>

#include "state/statement_nesting.h"

namespace kivdb {

std::optional<QueryResult> log_before_change(Engine& engine, std::string_view text) {
    if (Status logged = log_own_statement(engine, text); !logged) {
        return QueryResult::error("WAL write failed: " + logged.error() + " — operation aborted");
    }
    return std::nullopt;
}

}  // namespace kivdb
