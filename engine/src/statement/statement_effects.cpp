// Replacing a statement's text record by its row effects when the text would not repeat them.
#include "statement/statement_effects.h"

#include <array>
#include <utility>
#include <vector>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_log.h"
#include "core/text_util.h"
#include "core/volatile_draws.h"
#include "dml/effects_since.h"
#include "dml/row_effects_record.h"
#include "state/covered_schema.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// Words that let a write pick rows in an order replay may not repeat.
constexpr std::array<std::string_view, 3> kUnrepeatableOrderWords = {"LIMIT", "OFFSET",
                                                                     "TABLESAMPLE"};

// Expects text with literals already blanked, so a LIMIT inside a quoted string does not count.
// The word counts wherever it stands, a subquery included.
bool picks_in_unrepeatable_order(std::string_view upper) {
    for (const std::string_view word : kUnrepeatableOrderWords) {
        if (find_word(upper, word)) return true;
    }
    return false;
}

// Swaps the record in place, either in the transaction's pending queue, where the log is not
// touched, or in the log through the frame's ticket. When the watch points at neither, it succeeds
// and changes nothing.
Status replace_record(Engine& engine, const EffectWatch& watch, std::string record) {
    if (watch.queued_at) {
        auto& pending = engine.transaction.pending_statements;
        if (*watch.queued_at < pending.size()) pending[*watch.queued_at] = std::move(record);
        return ok_status();
    }
    StatementLog* log = engine.statement_log.get();
    std::vector<LogTicket>& tickets = engine.statement().nesting.frames.back().tickets;
    if (log == nullptr || !watch.ticket_index || *watch.ticket_index >= tickets.size()) {
        return ok_status();
    }
    const auto at = tickets.begin() + static_cast<std::ptrdiff_t>(*watch.ticket_index);
    log->withdraw(*at);
    Result<LogTicket> fresh = log->append_owned(std::move(record));
    if (!fresh) {
        // The old record is already withdrawn here, so its ticket must leave the frame too; the
        // error then makes the caller fail the statement.
        tickets.erase(at);
        return Error{fresh.error()};
    }
    *at = *fresh;
    return ok_status();
}

}  // namespace

// Has to run before the statement does: the baseline and the draw count are the starting points
// its effects are later measured from.
EffectWatch watch_statement(const Engine& engine, std::string_view logged_text,
                            std::optional<std::string_view> upper) {
    EffectWatch watch;
    watch.baseline = effects_baseline(engine);
    watch.draws = volatile_draws();
    const bool row_write = is_row_write_text(logged_text);
    if (!row_write) watch.schema_text = std::string(logged_text);
    watch.unrepeatable_order = row_write && upper && picks_in_unrepeatable_order(*upper);
    const StatementFrame& frame = engine.statement().nesting.frames.back();
    if (engine.transaction.in_transaction) {
        watch.queued_at = frame.queued_at;
    } else if (!frame.tickets.empty()) {
        // The newest ticket belongs to the record just logged.
        watch.ticket_index = frame.tickets.size() - 1;
    }
    return watch;
}

Status log_effects_when_unrepeatable(Engine& engine, const EffectWatch& watch) {
    // With 7 draws at the start and 9 now, the record is replaced; with 7 and 7 the text stays,
    // unless the write picks rows in an unrepeatable order.
    if (volatile_draws() == watch.draws && !watch.unrepeatable_order) return ok_status();
    if (engine.statement_log == nullptr) return ok_status();
    // The schema statements to run again before the rows: the statement itself, or those a
    // routine or trigger it ran executed, in order.
    std::vector<std::string> preludes;
    if (watch.schema_text) {
        preludes.push_back(*watch.schema_text);
    } else {
        preludes = covered_schema_inside(engine.statement().nesting.depth());
    }
    std::optional<RowEffects> effects = effects_since(engine, watch.baseline, std::move(preludes));
    // Without effects to encode, the text record stays as logged.
    if (!effects) return ok_status();
    return replace_record(engine, watch, encode_row_effects(*effects));
}

}  // namespace kivdb
