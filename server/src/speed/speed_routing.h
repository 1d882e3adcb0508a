// Speed mode's pure text decisions: which statements the speed commands take, which reads a
// worker may answer, a statement's routing key, the worker that owns it and the workers' hash
// ranges. No lock and no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorkiv {

// The statements intercepted before the engine, chosen on the key text (trimmed, upper-cased).
enum class SpeedCommand : std::uint8_t {
    Enable,
    Disable,
    Status,
    SetPoints,
    ResetPoints,
    ShowPoints,
};

// The statement's text trimmed and with ASCII letters upper-cased.
std::string speed_key_text(std::string_view sql);

// The speed command a key text starts (prefix tests), or nothing for the plain path.
std::optional<SpeedCommand> classify_speed_command(std::string_view key);

// classify_speed_command of the statement's key text. Every command starts with E, D, S or R:
// any other statement (a long row batch among them) is not upper-cased whole for the test.
std::optional<SpeedCommand> speed_command(std::string_view sql);

// True for a SELECT a worker may answer: it begins "SELECT " and, outside literals, comments
// and quoted names, has no INTO, FOR UPDATE/SHARE, sequence function, catalog or session
// value that a worker's copy could answer differently.
bool is_worker_read(std::string_view sql);

// The value compared after the first "WHERE ... =": a quoted literal's inside, or the text up
// to white space, ')' or ';'. Nothing without one.
std::optional<std::string> extract_routing_key(std::string_view sql);

// The 16-bit slot of a routing key.
std::uint16_t routing_slot(std::string_view key);

struct HashRange {
    std::uint16_t start = 0;
    std::uint16_t end = 0;  // inclusive
};

// The slot ranges of `workers` (at least 1) workers: equal steps, the last one up to 65535.
std::vector<HashRange> worker_ranges(std::size_t workers);

// The worker whose range holds `slot`.
std::size_t worker_for_slot(const std::vector<HashRange>& ranges, std::uint16_t slot);

}  // namespace qorkiv
