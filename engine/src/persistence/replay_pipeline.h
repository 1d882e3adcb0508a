// Reading the log ahead of the replaying thread: one thread decodes the segments' records,
// worker threads prepare each record (work that needs no engine, such as parsing its text), and
// the calling thread applies them strictly in log order. What a prepared record gives is what
// the statement road would give for it; preparation only moves work off the applying thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

struct ReplayOutcome;

// What a record's preparation made for its application; each kind of record derives its own.
struct ReplayPreparation {
    virtual ~ReplayPreparation() = default;
};

// Runs on a worker thread, may see records in any order and must not touch the engine;
// nothing (null) when the record needs no preparation.
using PrepareRecord = std::function<std::unique_ptr<ReplayPreparation>(std::string_view sql)>;
// Where a record lies in the log, for the messages about it.
struct RecordPlace {
    const std::string* segment = nullptr;  // the segment's file name; valid during the call
    std::uint64_t lsn = 0;
};

// Runs on the calling thread, once per record, in log order, with what prepare made of it. A
// failure stops the replay: it is the replay's error, and no later record is applied.
using ApplyRecord = std::function<Status(const RecordPlace& place, std::string_view sql,
                                         std::unique_ptr<ReplayPreparation> prepared)>;

// A look over the whole log ahead of its application, on a thread of its own that needs no
// engine: `record` sees the text of every record above the start LSN in log order, as stored
// (not yet checked as UTF-8), and `done` follows once the log was seen to its end. When replay
// finishes first, or reading stops at damage, the survey stops without `done`.
struct LogSurvey {
    std::function<void(std::string_view text)> record;
    std::function<void()> done;
};

struct RecordReplay {
    PrepareRecord prepare;  // empty: no record is prepared
    ApplyRecord apply;
    LogSurvey survey = {};  // empty: no survey
};

// replay_wal (persistence.h) with the reading and the preparation ahead of the application;
// the first record whose application fails ends it with that failure.
Result<ReplayOutcome> replay_wal_ahead(const RecordReplay& replay,
                                       const std::filesystem::path& data_dir,
                                       std::uint64_t start_lsn,
                                       std::optional<std::uint64_t> time_limit);

}  // namespace kivdb
