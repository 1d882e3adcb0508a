// The start-up update check: one question to the operator's version endpoint over plain HTTP,
// answered on the console and in the data directory's ".update_log". Nothing is downloaded or
// run; the check only reports, and a server reaches out only when an endpoint is configured.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "main/log.h"

namespace qorkiv {

inline constexpr std::string_view kRunningVersion = "1.4.0";

// What one check concluded: the log's status word and detail text.
struct UpdateOutcome {
    std::string status;
    std::string detail;
};

// The endpoint and where the outcome goes. `delay_ms` is the pause before asking.
struct UpdateCheckPlan {
    std::string host;
    std::uint16_t port = 80;
    std::string data_dir;
    unsigned delay_ms = 5000;
};

// Judges the bytes of the one read of the reply: "Invalid HTTP response" without the blank
// line that ends the header, "Invalid response format" without a plain "latest" version
// (letters, digits, '.', '-', '+', at most 32 bytes; quoted or bare), else up_to_date or
// update_available.
UpdateOutcome judge_update_reply(std::string_view reply);

// Appends "timestamp={} | version={} | status={} | detail={}" to {data_dir}/.update_log,
// created 0600; a file that cannot be opened or written is skipped.
void append_update_log(const std::string& data_dir, const UpdateOutcome& outcome);

// The thread body: pauses, asks once, prints the outcome through `out`/`err` and logs it.
void check_for_updates(const UpdateCheckPlan& plan, const LineSink& out, const LineSink& err);

// Start-up's part: nothing when VELTRA_NO_UPDATE_CHECK is set (`disabled`), one "[UPDATE]" line
// when no host is configured, else the detached "update-check" thread. False (with `error`)
// only when the thread cannot be started.
bool start_update_check(const UpdateCheckPlan& plan, bool disabled, std::string& error);

}  // namespace qorkiv
