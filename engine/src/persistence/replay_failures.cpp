// Stopping the start at a record that fails at replay, or going past it with its transaction.
#include "persistence/replay_failures.h"

#include <array>
#include <cstdio>

#include "core/keywords.h"
#include "core/statement_log.h"
#include "core/text_util.h"
#include "dml/row_effects_record.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Decides, record by record, whether replay may go on. A record that fails either ends the start
// with an error or, when skipping is on, is written to a list file and passed over. Records
// between a batch's opening and closing texts stand or fall together: the frame remembers those
// applied, a failure rolls them back and lists them, and the rest are passed over up to the
// closing text. The two counters gathered on the way feed the report made after replay.
constexpr std::size_t kQuotedStatementBytes = 200;

// A record as messages name it: a statement's text, cut short, or what a row-effects record
// holds.
std::string record_for_messages(std::string_view sql) {
    if (is_row_effects_record(sql)) {
        Result<RowEffects> effects = decode_row_effects(sql);
        return effects ? describe_row_effects(*effects)
                       : "(row-effects record: " + effects.error() + ")";
    }
    const std::string_view quoted = truncate_utf8(sql, kQuotedStatementBytes);
    return std::string(quoted) + (sql.size() > quoted.size() ? "..." : "");
}

std::string place_text(const std::string& segment, std::uint64_t lsn) {
    return segment + " at LSN " + std::to_string(lsn);
}

std::string place_text(const RecordPlace& place) {
    return place_text(place.segment != nullptr ? *place.segment : "?", place.lsn);
}

// A statement that writes rows it finds (or makes from rows it finds) and found none: after a
// record was left out, the rows it changed when it ran may be ones that record made.
bool changed_no_row(std::string_view text, const QueryResult& result) {
    static constexpr std::array<std::string_view, 4> kFindingVerbs = {"UPDATE", "DELETE", "MERGE",
                                                                      "INSERT"};
    if (!result.ok || result.affected != 0 || !result.rows.empty()) return false;
    // The leading space is part of the test: a message ending in "UPDATE 0" passes, while "UPDATE
    // 10" does not.
    if (!result.message.ends_with(" 0")) return false;
    for (const std::string_view verb : kFindingVerbs) {
        if (starts_with_words(text, verb)) return true;
    }
    return false;
}

}  // namespace

ReplayFailures::ReplayFailures(Engine& engine, const std::filesystem::path& data_dir, bool skip)
    : engine_(engine), file_(data_dir / kSkippedRecordsFile), skip_(skip) {}

Status ReplayFailures::apply(const RecordPlace& place, std::string_view text,
                             const std::function<QueryResult()>& run) {
    const bool opens = text == kBatchOpenText;
    const bool closes = text == kBatchCloseText;
    // Nothing runs in this state, because the transaction these records belong to has been rolled
    // back. The closing record only ends the state: it is neither run nor counted, as there is
    // nothing left to commit.
    if (skipping_frame_) {
        if (closes) {
            skipping_frame_ = false;
            return ok_status();
        }
        ++skipped_;
        return list(place_text(place), text, "left out with its transaction");
    }
    const QueryResult result = run();
    if (!result.ok) {
        if (!skip_) {
            return Error{"log record in " + place_text(place) + " failed at replay: " +
                         result.message + " — " + record_for_messages(text) +
                         "; nothing was changed. To start anyway without the records that "
                         "fail (each is listed in " +
                         file_.string() + "), set recovery.accept_log_damage = true"};
        }
        // Within a frame one failure costs the whole transaction, since keeping the other records
        // would leave a half-applied change; outside it only this record is given up.
        if (in_frame_) return fail_whole_transaction(place, text, result);
        ++skipped_;
        return list(place_text(place), text, result.message);
    }
    if (opens) {
        in_frame_ = true;
        frame_.clear();
        return ok_status();
    }
    if (closes) {
        in_frame_ = false;
        frame_.clear();
        return ok_status();
    }
    // Without skipping, the first failure ends the start and the frame is never listed, so the
    // texts are not copied.
    if (in_frame_ && skip_) {
        frame_.push_back(
            {place.segment != nullptr ? *place.segment : "?", place.lsn, std::string(text)});
    }
    // Looked at only once something was skipped, as a statement that finds no row is ordinary in
    // an undisturbed replay. This record did run, so it raises unmatched_ and not skipped_.
    if (skipped_ > 0 && changed_no_row(text, result)) {
        ++unmatched_;
        return list(place_text(place), text,
                    "changed no row after a record was left out (the rows it changed may be "
                    "ones a record left out made)");
    }
    return ok_status();
}

Status ReplayFailures::fail_whole_transaction(const RecordPlace& place, std::string_view text,
                                              const QueryResult& result) {
    // The frame's transaction is still open on the engine (unless the failing record was its
    // COMMIT, which ends it): undoing it takes back every record of it applied so far.
    if (engine_.transaction.in_transaction) (void)run_nested_statement(engine_, "ROLLBACK");
    const std::string failed_at = place_text(place);
    // The rollback took these back too, so each is counted and listed. If three records were
    // applied and the fourth fails, skipped_ rises by 4: three here and one for the failing record
    // below.
    for (const Applied& earlier : frame_) {
        ++skipped_;
        if (Status listed =
                list(place_text(earlier.segment, earlier.lsn), earlier.text,
                     "left out with its transaction (its record " + failed_at + " failed)");
            !listed) {
            return listed;
        }
    }
    frame_.clear();
    in_frame_ = false;
    // When the failing record is the closing one, the frame is already over; skipping on would
    // swallow later, unrelated records up to the next closing text.
    skipping_frame_ = text != kBatchCloseText;
    ++skipped_;
    return list(failed_at, text, result.message);
}

void ReplayFailures::report(std::string& startup_report) const {
    const auto warn = [&](std::uint64_t count, std::string_view what) {
        // A zero count adds nothing, so a replay without failures leaves the start-up report as it
        // was.
        if (count == 0) return;
        const std::string line =
            std::to_string(count) + std::string(what) + " (listed in " + file_.string() + ")";
        std::fprintf(stderr, "[WAL] WARNING: %s\n", line.c_str());
        startup_report += ", " + line;
    };
    warn(skipped_, " log records failed at replay and were skipped");
    warn(unmatched_, " later log records changed no row after a skipped record");
}

Status ReplayFailures::list(const std::string& where, std::string_view text, std::string_view why) {
    // Append mode keeps the entries written before, those of earlier starts included. A record
    // that cannot be listed is returned as an error, so that none is left out without a trace.
    std::FILE* out = std::fopen(file_.c_str(), "a");
    if (out == nullptr) return Error{"open " + file_.string() + " to list a skipped record"};
    const std::string entry =
        where + ": " + std::string(why) + "\n" +
        (is_row_effects_record(text) ? record_for_messages(text) : std::string(text)) + "\n\n";
    const bool written = std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It runs even
    // after a short write, which keeps the stream from leaking.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) return Error{"write " + file_.string()};
    return ok_status();
}

}  // namespace kivdb
