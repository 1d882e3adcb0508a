// Speed mode's text decisions: command interception, worker reads, routing keys and ranges.
#include "speed/speed_routing.h"

#include <array>

#include "core/keywords.h"
#include "core/text_util.h"

namespace qorkiv {

namespace {

// The tables of these are searched from the top, and the first prefix that fits decides.
struct CommandPrefix {
    std::string_view prefix;
    SpeedCommand command;
};

// Only the beginning is compared, so "SHOW VELTRA STATUS;" matches with its semicolon. The words
// must be one space apart.
constexpr std::array<CommandPrefix, 3> kCommandPrefixes{{
    {"ENABLE VELTRA SPEED", SpeedCommand::Enable},
    {"DISABLE VELTRA SPEED", SpeedCommand::Disable},
    {"SHOW VELTRA STATUS", SpeedCommand::Status},
}};

// Used only once VELTRA_POINTS has been found in the key. On their own these prefixes would take
// every SET, RESET and SHOW away from the engine.
constexpr std::array<CommandPrefix, 3> kPointsPrefixes{{
    {"SET ", SpeedCommand::SetPoints},
    {"RESET ", SpeedCommand::ResetPoints},
    {"SHOW ", SpeedCommand::ShowPoints},
}};

// Whole words a worker's copy could answer differently from the shared engine, or that change
// something: the read stays on the shared engine.
constexpr std::array<std::string_view, 16> kMasterWords{
    "INTO",
    "FOR",
    "NEXTVAL",
    "SETVAL",
    "CURRVAL",
    "LASTVAL",
    "CURRENT_USER",
    "SESSION_USER",
    "USER",
    "CURRENT_ROLE",
    "CURRENT_SCHEMA",
    "CURRENT_DATABASE",
    "CURRENT_SETTING",
    "VERSION",
    "CURRENT_CATALOG",
    "INFORMATION_SCHEMA",
};

// Name fragments of catalogs and dictionary views, which describe the engine that answers.
constexpr std::array<std::string_view, 6> kMasterFragments{"PG_",  "$",    "DBMS_",
                                                           "DBA_", "ALL_", "USER_"};

constexpr std::uint64_t kSeed = 0x517CC1B727220A95ULL;
constexpr std::uint64_t kPrime = 0x100000001B3ULL;

bool is_key_end(char c) {
    return c == ')' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string speed_key_text(std::string_view sql) { return kivdb::to_upper_ascii(kivdb::trim(sql)); }

std::optional<SpeedCommand> classify_speed_command(std::string_view key) {
    for (const auto& [prefix, command] : kCommandPrefixes) {
        if (key.starts_with(prefix)) return command;
    }
    // The name may stand anywhere: "SHOW VELTRA_POINTS" gives ShowPoints, while "SELECT
    // VELTRA_POINTS" fits no prefix below and takes the plain path.
    if (key.find("VELTRA_POINTS") == std::string_view::npos) return std::nullopt;
    for (const auto& [prefix, command] : kPointsPrefixes) {
        if (key.starts_with(prefix)) return command;
    }
    return std::nullopt;
}

std::optional<SpeedCommand> speed_command(std::string_view sql) {
    const std::string_view t = kivdb::trim(sql);
    constexpr std::string_view kLeadingLetters = "EDSR";
    // The empty test comes first because front() on an empty view is undefined.
    if (t.empty() || kLeadingLetters.find(kivdb::ascii_upper(t.front())) == std::string_view::npos) {
        return std::nullopt;
    }
    return classify_speed_command(speed_key_text(t));
}

bool is_worker_read(std::string_view sql) {
    const std::string u = kivdb::recognition_copy(kivdb::trim(sql));
    if (!u.starts_with("SELECT ")) return false;
    for (const std::string_view word : kMasterWords) {
        // Compared as whole words, so FOR keeps a read on the shared engine and a column named
        // FORMAT does not.
        if (kivdb::find_word(u, word)) return false;
    }
    for (const std::string_view fragment : kMasterFragments) {
        // Matched inside longer names too: MY_USER_ID contains USER_ and stays on the shared
        // engine. A needless match costs only speed, while a missed one could give a different
        // answer.
        if (u.find(fragment) != std::string::npos) return false;
    }
    return true;
}

std::optional<std::string> extract_routing_key(std::string_view sql) {
    const std::string_view text = kivdb::trim(sql);
    // A plain text search is enough here, because a badly chosen key changes only which worker
    // answers.
    const std::size_t where = kivdb::ifind_ascii(text, "WHERE ");
    if (where == std::string_view::npos) return std::nullopt;
    const std::string_view condition = kivdb::trim(text.substr(where + 6));
    // The first equals sign may belong to another operator: "a >= 5" gives the key 5.
    const std::size_t eq = condition.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view value = kivdb::trim(condition.substr(eq + 1));
    if (value.empty()) return std::nullopt;
    if (value.front() == '\'') {
        // Ends at the next quote even if it is a doubled one, so 'it''s' gives the key it. The
        // same text still gives the same key.
        const std::size_t close = value.find('\'', 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(value.substr(1, close - 1));
    }
    std::size_t end = 0;
    while (end < value.size() && !is_key_end(value[end])) ++end;
    // The value begins with an end character, as in "= )", so there is no key and the read is
    // placed by turn.
    if (end == 0) return std::nullopt;
    return std::string(value.substr(0, end));
}

std::uint16_t routing_slot(std::string_view key) {
    std::uint64_t h = kSeed;
    // The cast keeps bytes above 127 from being negative where char is signed, which would change
    // their slots. The unsigned product wraps on overflow, which is well defined.
    for (const char c : key) h = h * kPrime + static_cast<unsigned char>(c);
    const std::uint64_t x = h ^ (h >> 33);
    const std::uint64_t y = x * 0xFF51AFD7ED558CCDULL;
    // The shifts bring high bits down before the mask, since only the low 16 bits are kept.
    return static_cast<std::uint16_t>((y ^ (y >> 33)) & 0xFFFFU);
}

std::vector<HashRange> worker_ranges(std::size_t workers) {
    std::vector<HashRange> ranges;
    if (workers == 0) return ranges;
    // Three workers get a step of 21845 and the ranges 0-21844, 21845-43689 and 43690-65535. The
    // last one takes what the division leaves over.
    const std::size_t step = 65536 / workers;
    for (std::size_t i = 0; i < workers; ++i) {
        const auto start = static_cast<std::uint16_t>(i * step);
        const auto end = i + 1 == workers ? std::uint16_t{65535}
                                          : static_cast<std::uint16_t>((i + 1) * step - 1);
        ranges.push_back({start, end});
    }
    return ranges;
}

// The ranges from worker_ranges cover every slot without a gap, so with them the search ends
// inside the loop. The last return serves an empty list or one with gaps.
std::size_t worker_for_slot(const std::vector<HashRange>& ranges, std::uint16_t slot) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (slot >= ranges[i].start && slot <= ranges[i].end) return i;
    }
    return 0;
}

}  // namespace qorkiv
