// Runs counted in the statement history the way a session's door counts them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/statement_history.h"
#include "core/text_util.h"

namespace kivdb {

// Records one run of `text` through `journal`, `elapsed_us` long and ending now.
inline void record_run(StatementHistory& history, StatementHistory::Journal& journal,
                       std::string_view text, std::uint64_t elapsed_us, std::uint64_t rows) {
    const auto ended = StatementHistory::Clock::now();
    history.record(journal, text, statement_text_hash(trim(text)),
                   ended - std::chrono::microseconds(elapsed_us), ended, rows);
}

}  // namespace kivdb
