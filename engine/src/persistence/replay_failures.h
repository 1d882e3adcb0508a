// What the start does with a log record that fails at replay. Every record succeeded when it was
// logged, so one that fails means the rebuilt state would differ from the acknowledged one: the
// start stops there, naming the record. Where the operator lets the start go past log damage, the
// record is left out with the whole transaction it belongs to (a transaction half applied is a
// state no client ever saw), each record left out is listed in the data directory's file of
// skipped records, and so is every later row write that then changes no row, since the row it
// changed when it ran may be one a skipped record made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "persistence/replay_pipeline.h"

namespace kivdb {

class Engine;

// The name of the file, in the data directory, that lists the records a start went past.
inline constexpr std::string_view kSkippedRecordsFile = "replay_skipped.log";

class ReplayFailures {
  public:
    // `skip`: the operator's override; without it the first failure stops the replay.
    ReplayFailures(Engine& engine, const std::filesystem::path& data_dir, bool skip);

    // Runs one record (through `run`, with `text` its statement, or a row-effects record as it
    // is stored) unless it belongs to a transaction being left out, and settles what came of
    // it. Fails when the start must stop: the record failed without the override, or the file
    // of skipped records cannot be written.
    Status apply(const RecordPlace& place, std::string_view text,
                 const std::function<QueryResult()>& run);

    // Once the replay is over: a warning on standard error, and a clause of the start-up
    // report, counting the records left out (those that failed and the others of their
    // transactions) and, apart, the later row writes that changed no row. Nothing when the
    // replay left nothing out.
    void report(std::string& startup_report) const;

  private:
    struct Applied {
        std::string segment;
        std::uint64_t lsn = 0;
        std::string text;
    };

    Status fail_whole_transaction(const RecordPlace& place, std::string_view text,
                                  const QueryResult& result);
    Status list(const std::string& where, std::string_view text, std::string_view why);

    Engine& engine_;
    std::filesystem::path file_;
    bool skip_;
    bool in_frame_ = false;        // between a BEGIN record and its COMMIT
    bool skipping_frame_ = false;  // the rest of a frame a record of which failed
    std::vector<Applied> frame_;   // the frame's records applied so far (with the override)
    std::uint64_t skipped_ = 0;
    std::uint64_t unmatched_ = 0;
};

}  // namespace kivdb
