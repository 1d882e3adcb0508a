// Zones of the tz database through the date/tz library, fixed offsets and abbreviations.
#include "core/time_zone.h"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/number_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Turns time zone spellings into TimeZone values, converts between instants and wall-clock times
// with them, and keeps the zone a session runs in. Depending on the entry point, a spelling is
// tried as an abbreviation, a numeric offset or a name in the tz database index; the result holds
// an offset or points into that index. Statement texts carry their zone and date order as leading
// comments, which zoned_record_text writes and read_zoned_record takes off. SessionZoneScope binds
// a session's record to the thread, and set_session_zone changes a session only while one is
// bound.
constexpr std::int64_t kSecondsPerHour = 3'600;
// Where the date/tz library reads the system's tz database.
constexpr std::string_view kZoneDirectory = "/usr/share/zoneinfo";
// Seconds from 1970-01-01 (the library's epoch) to 2000-01-01 (ours).
constexpr std::int64_t kEpochShift = 946'684'800;

// The abbreviations of PostgreSQL's default set that clients write most, with their offsets and
// whether they name a zone's daylight-saving time.
struct Abbreviation {
    std::string_view name;
    // Seconds east of UTC with the daylight hour already included: CEST holds 7,200, not CET's
    // 3,600 plus a flag to apply later.
    std::int64_t offset_seconds;
    bool daylight = false;
};
constexpr bool kDaylight = true;
constexpr Abbreviation kAbbreviations[] = {
    {"UTC", 0},
    {"UT", 0},
    {"GMT", 0},
    {"Z", 0},
    {"ZULU", 0},
    {"WET", 0},
    {"WEST", 3'600, kDaylight},
    {"BST", 3'600, kDaylight},
    {"CET", 3'600},
    {"CEST", 7'200, kDaylight},
    {"MET", 3'600},
    {"MEST", 7'200, kDaylight},
    {"EET", 7'200},
    {"EEST", 10'800, kDaylight},
    {"MSK", 10'800},
    {"IST", 7'200},
    {"EST", -18'000},
    {"EDT", -14'400, kDaylight},
    {"CST", -21'600},
    {"CDT", -18'000, kDaylight},
    {"MST", -25'200},
    {"MDT", -21'600, kDaylight},
    {"PST", -28'800},
    {"PDT", -25'200, kDaylight},
    {"AKST", -32'400},
    {"AKDT", -28'800, kDaylight},
    {"HST", -36'000},
    {"AST", -14'400},
    {"ADT", -10'800, kDaylight},
    {"NST", -12'600},
    {"NDT", -9'000, kDaylight},
    {"JST", 32'400},
    {"KST", 32'400},
    {"HKT", 28'800},
    {"SGT", 28'800},
    {"AWST", 28'800},
    {"ACST", 34'200},
    {"ACDT", 37'800, kDaylight},
    {"AEST", 36'000},
    {"AEDT", 39'600, kDaylight},
    {"NZST", 43'200},
    {"NZDT", 46'800, kDaylight},
};

// The tz database's zone names (each file of the system's database, links included) by their
// lower-case spelling, built once.
struct ZoneIndex {
    struct Entry {
        std::string name;
        // Points into the library's own zone list, which this index does not own.
        const date::time_zone* zone = nullptr;
        // The rule the zone's file ends with, for the years past the transitions it lists.
        std::optional<DaylightRule> rule;
    };
    // TimeZone keeps pointers to the rules stored here, so entries must stay in place; a map never
    // moves its nodes.
    std::map<std::string, Entry, std::less<>> by_name;
};

// The last line of a zone's file: its POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3").
std::string file_rule(std::string_view name) {
    // Only the end of the file is read. The rule stands between the last two newlines, so a file
    // without a final newline, or with no earlier one within these 256 bytes, gives an empty text.
    constexpr std::streamoff kTail = 256;
    std::ifstream file(std::string(kZoneDirectory) + "/" + std::string(name), std::ios::binary);
    if (!file) return {};
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(std::max<std::streamoff>(0, size - kTail));
    std::string tail((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (tail.empty() || tail.back() != '\n') return {};
    tail.pop_back();
    const std::size_t line = tail.rfind('\n');
    return line == std::string::npos ? std::string{} : tail.substr(line + 1);
}

const ZoneIndex* zone_index() {
    // Initialised once even when several threads ask first, and never freed, so the rule pointers
    // held by TimeZone values stay valid until the process ends.
    static const ZoneIndex* index = [] {
        auto* built = new ZoneIndex;
        try {
            const date::tzdb& db = date::get_tzdb();
            for (const date::time_zone& zone : db.zones) {
                built->by_name[to_lower_ascii(zone.name())] = {
                    std::string(zone.name()), &zone, posix_tz_rule(file_rule(zone.name()))};
            }
        } catch (const std::exception&) {
            // No tz database: only UTC and fixed offsets are known.
        }
        return built;
    }();
    return index;
}

// The system's tz database files list a zone's transitions up to 2037; later instants follow
// the rule each file ends with, as PostgreSQL reads them.
bool past_listed_years(std::int64_t micros) {
    // days_from_civil counts from 1970 and the instants here from 2000, so the 10,957 days between
    // them come off: 24,837 - 10,957 = 13,880.
    const std::int64_t first_unlisted_day =
        days_from_civil(2038, 1, 1) - kEpochShift / kSecondsPerDay;
    return micros / kMicrosPerDay >= first_unlisted_day;
}

// Rounds down to the whole second, since plain division rounds towards zero: -1 microsecond
// becomes second -1 (23:59:59 on 1999-12-31), not second 0. Otherwise an instant just before a
// transition could be looked up after it.
date::sys_seconds sys_seconds_of(std::int64_t utc_micros) {
    const std::int64_t seconds =
        utc_micros / kMicrosPerSecond - (utc_micros % kMicrosPerSecond < 0);
    return date::sys_seconds{std::chrono::seconds{seconds + kEpochShift}};
}

// "+05:30" style: the offset written with PostgreSQL's sign (east positive).
std::string fixed_name(std::int64_t offset_seconds) {
    // The bracketed part is the readable offset and the rest the POSIX one with its opposite sign,
    // so 7,200 seconds gives "<+02>-02".
    std::string inverse = format_utc_offset(-offset_seconds);
    return "<" + format_utc_offset(offset_seconds) + ">" + inverse;
}

// "+02", "-05:30", "+0530" as a POSIX zone, whose sign counts west: "+03" is three hours west
// of UTC, as PostgreSQL reads it both in a setting and in AT TIME ZONE.
std::optional<TimeZone> posix_offset_zone(std::string_view text) {
    if (text.size() < 2 || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    // timestamp_utc_offset reads the offset after a clock: give it one.
    const std::optional<std::int64_t> west = timestamp_utc_offset("00:00" + std::string(text));
    if (!west) return std::nullopt;
    // The sign flips here: "+03" reads as 10,800 and becomes an offset of -10,800, while the name
    // stays as written.
    return TimeZone::fixed(-*west, std::string(text));
}

std::optional<TimeZone> abbreviation(std::string_view word) {
    std::optional<ZoneAbbreviation> found = zone_abbreviation(word);
    if (!found) return std::nullopt;
    return found->zone;
}

}  // namespace

// The result is a fixed offset whatever the date: "cest" is two hours east in January too, under
// the name "CEST".
std::optional<ZoneAbbreviation> zone_abbreviation(std::string_view word) {
    for (const Abbreviation& a : kAbbreviations) {
        if (iequals_ascii(word, a.name)) {
            return ZoneAbbreviation{TimeZone::fixed(a.offset_seconds, to_upper_ascii(word)),
                                    a.daylight};
        }
    }
    return std::nullopt;
}

namespace {

Error not_recognized(std::string_view name) {
    return Error{"time zone \"" + std::string(name) + "\" not recognized"};
}

}  // namespace

// Leaves the database pointer and the daylight rule unset, so an offset of 0 counts as UTC in
// is_utc whatever the name, "GMT" included.
TimeZone TimeZone::fixed(std::int64_t offset_seconds, std::string name) {
    TimeZone zone;
    zone.offset_ = offset_seconds;
    zone.name_ = std::move(name);
    return zone;
}

TimeZone TimeZone::with_daylight(DaylightRule rule, std::string name) {
    TimeZone zone = fixed(rule.standard, std::move(name));
    zone.daylight_ = rule;
    return zone;
}

// The order of these tests matters: a daylight rule comes before the plain offset because such a
// zone has no database pointer either, and the file's closing rule is used only past the listed
// years. A failed library look-up counts as UTC.
std::int64_t TimeZone::offset_at(std::int64_t utc_micros) const {
    if (daylight_) return daylight_rule_offset_at(*daylight_, utc_micros);
    if (zone_ == nullptr) return offset_;
    if (rule_ != nullptr && past_listed_years(utc_micros)) {
        return daylight_rule_offset_at(*rule_, utc_micros);
    }
    try {
        return zone_->get_info(sys_seconds_of(utc_micros)).offset.count();
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TimeZone::abbreviation_at(std::int64_t utc_micros) const {
    if (zone_ == nullptr) return format_utc_offset(offset_at(utc_micros));
    try {
        return zone_->get_info(sys_seconds_of(utc_micros)).abbrev;
    } catch (const std::exception&) {
        return "UTC";
    }
}

std::int64_t TimeZone::offset_of_local(std::int64_t local_micros) const {
    if (daylight_) return daylight_rule_offset_of_local(*daylight_, local_micros);
    if (zone_ == nullptr) return offset_;
    if (rule_ != nullptr && past_listed_years(local_micros)) {
        return daylight_rule_offset_of_local(*rule_, local_micros);
    }
    try {
        const date::local_seconds local{std::chrono::seconds{
            local_micros / kMicrosPerSecond - (local_micros % kMicrosPerSecond < 0) + kEpochShift}};
        const date::local_info info = zone_->get_info(local);
        // For a repeated time `first` is the offset before the change and `second` the one after;
        // for a skipped time `first` is again the one before. In Berlin, 02:30 on the spring
        // change day uses +1 h and gives 01:30 UTC; 02:30 on the autumn change day takes `second`,
        // also +1 h, and gives 01:30 UTC.
        const bool repeated = info.result == date::local_info::ambiguous;
        return (repeated ? info.second : info.first).offset.count();
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t TimeZone::utc_of_local(std::int64_t local_micros) const {
    const std::int64_t shift = offset_of_local(local_micros) * kMicrosPerSecond;
    // Subtracting the shift could overflow near the ends of the range, so the result stops at the
    // smallest or largest value. The limits are moved by the shift before comparing, which cannot
    // overflow itself.
    if (shift > 0 && local_micros < std::numeric_limits<std::int64_t>::min() + shift) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (shift < 0 && local_micros > std::numeric_limits<std::int64_t>::max() + shift) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return local_micros - shift;
}

Result<TimeZone> zone_by_name(std::string_view name) {
    const ZoneIndex* index = zone_index();
    const auto found = index->by_name.find(to_lower_ascii(trim(name)));
    if (found == index->by_name.end()) return not_recognized(name);
    TimeZone zone;
    zone.name_ = found->second.name;
    zone.zone_ = found->second.zone;
    // A pointer into the index rather than a copy, which keeps TimeZone small.
    if (found->second.rule) zone.rule_ = &*found->second.rule;
    return zone;
}

// Abbreviations are not tried here, unlike in zone_named: "CET" is looked up as a database zone,
// with whatever transitions that zone has, not as a fixed hour.
Result<TimeZone> zone_setting(std::string_view value) {
    const std::string_view text = trim(value);
    const Error refused{"invalid value for parameter \"TimeZone\": \"" + std::string(text) + "\""};
    // A plain number is hours east of UTC, as SET TIME ZONE -5 writes it.
    if (const std::optional<double> hours = parse_float_literal(text)) {
        // NaN passes both range comparisons, so the finiteness test has to stay. Fractions are
        // allowed: 5.5 hours gives 19,800 seconds.
        if (!std::isfinite(*hours) || *hours < -15.0 || *hours > 15.0) return refused;
        const auto seconds = static_cast<std::int64_t>(std::llround(*hours * kSecondsPerHour));
        return TimeZone::fixed(seconds, fixed_name(seconds));
    }
    // An offset that is not a plain number is a POSIX one.
    if (std::optional<TimeZone> posix = posix_offset_zone(text)) return std::move(*posix);
    Result<TimeZone> zone = zone_by_name(text);
    if (!zone) return refused;
    return zone;
}

// The abbreviation goes first because names such as "EST" are also database zones. A signed number
// is always POSIX here: "-05" means five hours east, where zone_setting takes the same text as
// five hours west.
Result<TimeZone> zone_named(std::string_view name) {
    const std::string_view word = trim(name);
    if (std::optional<TimeZone> abbreviated = abbreviation(word)) return *abbreviated;
    if (std::optional<TimeZone> posix = posix_offset_zone(word)) return std::move(*posix);
    return zone_by_name(word);
}

std::optional<Result<TimeZone>> written_zone(std::string_view text) {
    text = trim(text);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    // A word after the clock (the text's last word, the clock before it) names the zone;
    // anything else may end in an offset ("12:00+02", "T12:00Z").
    const std::size_t blank = text.find_last_of(" \t");
    const std::size_t colon = text.find(':');
    // The first colon must lie before the last blank: "12:00 Europe/Paris" has a zone word, while
    // in "2024-01-01 12:00Z" the last blank precedes the clock. The length test covers a blank
    // left at the end once closing quotes are removed.
    const bool word_after_clock = blank != std::string_view::npos &&
                                  colon != std::string_view::npos && colon < blank &&
                                  blank + 1 < text.size() && is_ascii_alpha(text[blank + 1]);
    if (!word_after_clock) {
        const std::optional<std::int64_t> offset = timestamp_utc_offset(text);
        // An empty optional means that no zone was written; an unknown word further down gives a
        // filled optional holding an error. Callers must tell the two apart.
        if (!offset) return std::nullopt;
        return Result<TimeZone>(TimeZone::fixed(*offset, format_utc_offset(*offset)));
    }
    const std::string_view word = text.substr(blank + 1);
    if (std::optional<TimeZone> abbreviated = abbreviation(word)) {
        return Result<TimeZone>(*abbreviated);
    }
    Result<TimeZone> zone = zone_by_name(word);
    if (!zone) return Result<TimeZone>(not_recognized(to_lower_ascii(word)));
    return zone;
}

namespace {
constexpr std::string_view kRecordMark = "/*time zone ";
constexpr std::string_view kOrderMark = "/*date order ";
constexpr std::string_view kRecordMarkEnd = "*/ ";

// The mark `lead` opening `text` and the text after it, when the text opens with one.
std::optional<std::pair<std::string_view, std::string_view>> leading_mark(std::string_view text,
                                                                          std::string_view lead) {
    if (!text.starts_with(lead)) return std::nullopt;
    const std::size_t end = text.find(kRecordMarkEnd, lead.size());
    if (end == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(lead.size(), end - lead.size()),
                     text.substr(end + kRecordMarkEnd.size())};
}
}  // namespace

bool record_needs_marks(const TimeZone& zone, DateOrder order) {
    return !zone.is_utc() || order != DateOrder::MDY;
}

std::string zoned_record_text(std::string_view text, const TimeZone& zone, DateOrder order) {
    if (!record_needs_marks(zone, order)) return std::string(text);
    std::string out;
    if (!zone.is_utc()) {
        // A fixed offset is marked as hours east, as zone_setting reads them back.
        const std::string key =
            zone.zone_ != nullptr
                ? zone.name()
                : std::to_string(static_cast<double>(zone.offset_) / kSecondsPerHour);
        out.append(kRecordMark).append(key).append(kRecordMarkEnd);
    }
    if (order != DateOrder::MDY) {
        out.append(kOrderMark).append(date_order_word(order)).append(kRecordMarkEnd);
    }
    out.append(text);
    return out;
}

ZonedRecord read_zoned_record(std::string_view text) {
    // The record's text is a view into the argument, which must outlive it. The marks are taken
    // off in the order zoned_record_text writes them, zone first; a date order mark ahead of a
    // zone mark would leave the latter in the statement.
    ZonedRecord record{TimeZone{}, text};
    if (const auto mark = leading_mark(record.text, kRecordMark)) {
        Result<TimeZone> zone = zone_setting(mark->first);
        if (zone) record.zone = std::move(*zone);
        record.text = mark->second;
    }
    if (const auto mark = leading_mark(record.text, kOrderMark)) {
        record.order = date_order_of_word(mark->first).value_or(DateOrder::MDY);
        record.text = mark->second;
    }
    return record;
}

void SessionTimeZone::set(TimeZone next, bool transaction_local) {
    if (transaction_local) {
        local = std::move(next);
        return;
    }
    // A SET LOCAL value hides `zone`, so it has to go for the new value to take effect at once.
    local.reset();
    zone = std::move(next);
}

// A SET LOCAL value ends here either way. After a rollback `zone` returns to the value of the last
// transaction end, so a SET inside the transaction is undone.
void SessionTimeZone::end_transaction(bool committed_it) {
    date_style.end_transaction(committed_it);
    local.reset();
    if (committed_it) {
        committed = zone;
    } else {
        zone = committed;
    }
}

namespace {
// Does not own the record; whoever binds it must keep it alive for the whole scope.
thread_local constinit SessionTimeZone* t_session_zone = nullptr;
}  // namespace

Result<std::string> set_session_zone(std::string_view value, bool transaction_local) {
    SessionTimeZone* record = t_session_zone;
    const std::string_view word = trim(value);
    if (iequals_ascii(word, "DEFAULT") || iequals_ascii(word, "LOCAL")) {
        if (record == nullptr) return std::string("UTC");
        record->reset(transaction_local);
        return record->effective().name();
    }
    Result<TimeZone> zone = zone_setting(word);
    if (!zone) return Error{zone.error()};
    // Copied before the zone is moved into the record, since the answer is needed afterwards.
    std::string name = zone->name();
    if (record != nullptr) record->set(std::move(*zone), transaction_local);
    return name;
}

SessionTimeZone* bound_session_zone() { return t_session_zone; }

// The reference leads into the bound record, so a later set or transaction end can change or
// destroy what it refers to; copy the zone to keep it longer.
const TimeZone& session_time_zone() {
    static const TimeZone utc;
    const SessionTimeZone* record = t_session_zone;
    return record == nullptr ? utc : record->effective();
}

// The previous binding is saved before it is replaced, so nested scopes must end in reverse order
// and on the thread that opened them.
SessionZoneScope::SessionZoneScope(SessionTimeZone* record) : saved_(t_session_zone) {
    t_session_zone = record;
}

SessionZoneScope::~SessionZoneScope() { t_session_zone = saved_; }

}  // namespace kivdb
