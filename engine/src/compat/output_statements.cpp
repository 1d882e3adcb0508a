// DBMS_LOCK, the migration switch and SHOW MIGRATION_ENABLED, LISTEN/UNLISTEN/NOTIFY and workload
// snapshots: answered from records kept in memory only.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "persistence/utc_time.h"
#include "state/instance_activity.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The longest DBMS_LOCK.SLEEP that waits; longer or non-positive asks answer at once.
constexpr double kMaxSleepSeconds = 300.0;

// The lock id: the argument read as a signed 64-bit decimal; 0 when it is not one (also a list
// of several arguments) or there is no '('.
std::int64_t lock_id(std::string_view text) {
    // The last ')' ends the argument, so text after the call is dropped. The rest is trimmed first
    // because from_chars does not skip leading white space.
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) return 0;
    std::string_view argument = text.substr(open + 1);
    const std::size_t close = argument.rfind(')');
    if (close != std::string_view::npos) argument = argument.substr(0, close);
    argument = trim(argument);
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), id);
    // from_chars stops at the first character it cannot use, so the end is compared too: "(7)"
    // gives 7, while "(7, 2)" stops at the comma and gives 0.
    if (ec != std::errc() || end != argument.data() + argument.size()) return 0;
    return id;
}

// The sleep time: the text between the first '(' and the first ')' (to the end without one),
// read as a decimal float; 0.0 when there is no such text (also a ')' before the '(') or it is
// not a number.
double sleep_seconds(std::string_view text) {
    const std::size_t open = text.find('(');
    // npos is the largest size_t, so a missing ')' passes this test and the argument then runs to
    // the end of the text.
    if (open == std::string_view::npos || text.find(')') < open) return 0.0;
    std::string_view argument = text.substr(open + 1);
    argument = trim(argument.substr(0, argument.find(')')));
    double seconds = 0.0;
    auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
    // As with the lock id, a number followed by other text counts as no number: "(1.5)" gives 1.5,
    // "(1.5s)" gives 0.0.
    if (ec != std::errc() || end != argument.data() + argument.size()) return 0.0;
    return seconds;
}

// A channel name: trimmed, semicolons and then double quotes removed at both ends, lower-cased.
std::string channel_name(std::string_view text) {
    // Semicolons go before quotes because they stand outside them: "Jobs"; becomes "Jobs" and then
    // jobs. The other order would leave the closing quote in the name.
    return to_lower_ascii(strip_enclosing(strip_enclosing(trim(text), ';'), '"'));
}

}  // namespace

// Takes the lock id for the current user, or refuses at once when it is held; there is no waiting.
// Arguments that lock_id cannot read share id 0, so they compete for one lock.
QueryResult dbms_lock_request(Engine& engine, std::string_view text) {
    const std::int64_t id = lock_id(text);
    auto& locks = engine.features.user_locks;
    // The holder is not compared with the current user, so a second request by the same user is
    // refused as well.
    if (auto held = locks.find(id); held != locks.end()) {
        return QueryResult::error("Lock " + std::to_string(id) + " is already held by '" +
                                  held->second + "'");
    }
    locks.emplace(id, engine.current_user);
    return QueryResult::command("LOCK " + std::to_string(id) + " acquired");
}

QueryResult dbms_lock_release(Engine& engine, std::string_view text) {
    const std::int64_t id = lock_id(text);
    // Erasing by key does nothing for an id that is not held, and the answer is the same in both
    // cases.
    engine.features.user_locks.erase(id);
    return QueryResult::command("LOCK " + std::to_string(id) + " released");
}

// Does not wait here: the time is added to the statement's deferred sleep, and the answer is built
// at once.
QueryResult dbms_lock_sleep(Engine& engine, std::string_view text) {
    const double seconds = sleep_seconds(text);
    // NaN and infinity, which from_chars accepts as numbers, fail this range test and so add
    // nothing.
    if (seconds > 0.0 && seconds <= kMaxSleepSeconds) {
        double& pending = engine.statement().deferred_sleep_seconds;
        // Sleeps add up under the same cap as a single one: 200 seconds pending and 150 more asked
        // leave 300, not 350.
        pending = std::min(kMaxSleepSeconds, pending + seconds);
    }
    // Reports the time that was asked for, even when it was out of range and added nothing.
    return QueryResult::command("SLEEP " + format_one_decimal(seconds) + "s");
}

// Gives the value twice, as a one-column row and in the message. A reader that goes by has_rows is
// left with the message.
QueryResult show_migration_enabled(Engine& engine, std::string_view /*text*/) {
    const std::string value = engine.features.migration_enabled ? "TRUE" : "FALSE";
    QueryResult result =
        QueryResult::rowset({{"migration_enabled", 25, ValueType::Text}}, {{value}});
    result.message = "migration_enabled = " + value;
    result.has_rows = false;
    return result;
}

QueryResult alter_system_migration_enabled(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    // The value is what follows the last '='. Without one the whole statement is compared below
    // and ends in the usage error.
    const std::size_t equals = upper.rfind('=');
    // The value is a view into `upper`, which must therefore outlive it; both branches are views
    // so that no temporary string is made.
    const std::string_view value =
        trim(equals == std::string::npos ? std::string_view(upper)
                                         : std::string_view(upper).substr(equals + 1));
    if (value == "1" || value == "ON" || value == "TRUE") {
        engine.features.migration_enabled = true;
        return QueryResult::command("Migration portal ENABLED. Access at /migrate/");
    }
    if (value == "0" || value == "OFF" || value == "FALSE") {
        engine.features.migration_enabled = false;
        return QueryResult::command("Migration portal DISABLED.");
    }
    // Any other word leaves the switch as it was.
    return QueryResult::error("Usage: ALTER SYSTEM SET MIGRATION_ENABLED = TRUE | FALSE");
}

// A bare UNLISTEN names no channel, so it is answered without touching the session's list. The 9
// below is the length of "UNLISTEN ".
QueryResult unlisten_statement(Engine& engine, std::string_view text) {
    if (!istarts_with_ascii(text, "UNLISTEN ")) return QueryResult::command("OK");
    const std::string channel = channel_name(text.substr(9));
    engine.session_names->with_channels([&](std::vector<std::string>& channels) {
        // The star drops the whole list; any other name is removed if present, and an unknown one
        // changes nothing.
        if (channel == "*") {
            channels.clear();
        } else {
            std::erase(channels, channel);
        }
    });
    return QueryResult::command("OK");
}

// Expects text that begins with "LISTEN ", the seven characters cut off here. The name goes
// through channel_name, as in UNLISTEN, so both spell it alike.
QueryResult listen_statement(Engine& engine, std::string_view text) {
    const std::string channel = channel_name(text.substr(7));
    engine.session_names->with_channels([&](std::vector<std::string>& channels) {
        // A channel stands in the list once however often it is listened to.
        if (std::find(channels.begin(), channels.end(), channel) == channels.end()) {
            channels.push_back(channel);
        }
    });
    return QueryResult::command("LISTEN");
}

// Queues one payload under the channel. NOTIFY "Jobs", 'a, b' has its first comma after the name,
// so the channel is jobs and the payload keeps its own comma.
QueryResult notify_statement(Engine& engine, std::string_view text) {
    // The semicolons go first, since they would otherwise end up in the payload or, without one,
    // in the channel name.
    const std::string_view rest = strip_trailing_semicolons(trim(text.substr(7)));
    const std::size_t comma = rest.find(',');
    const std::string_view head = comma == std::string_view::npos ? rest : rest.substr(0, comma);
    const std::string channel = to_lower_ascii(strip_enclosing(trim(head), '"'));
    const std::string payload = comma == std::string_view::npos
                                    ? std::string()
                                    : std::string(unquote_argument(rest.substr(comma + 1)));
    // The lookup creates the queue on the first NOTIFY of a channel; whether a session listens is
    // not asked.
    std::deque<std::string>& queue = engine.features.notify_queues[channel];
    queue.push_back(payload);
    // One payload is added per call, so dropping one from the front is enough to keep the bound;
    // the oldest is lost.
    if (queue.size() > kMaxNotifyPayloads) queue.pop_front();
    return QueryResult::command("NOTIFY " + channel);
}

QueryResult create_workload_snapshot(Engine& engine, std::string_view /*text*/) {
    FeatureRecords& features = engine.features;
    // The id comes from a counter rather than the list size, so dropping old snapshots does not
    // make an id repeat.
    const std::uint64_t id = features.next_snapshot_id++;
    StatementHistory& history = engine.activity->statements;
    // Stores the history's totals as they stand now, not the difference from the previous
    // snapshot.
    features.workload_snapshots.push_back(
        {id, unix_now_seconds(), history.total_runs(), history.total_elapsed_us()});
    if (features.workload_snapshots.size() > kMaxWorkloadSnapshots) {
        features.workload_snapshots.pop_front();
    }
    return QueryResult::single_int("SNAPSHOT_ID", static_cast<std::int64_t>(id));
}

}  // namespace kivdb
