// veltra_points statements: parse, check, store, show.
#include "speed/speed_points.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "core/number_text.h"
#include "core/text_util.h"
#include "main/host_probe.h"
#include "state/engine.h"

namespace qorkiv {

namespace {

// The limit itself is allowed: 0.01 passes and 0.009 fails.
constexpr double kMinimumPoints = 0.01;

// Accepts the whole text or nothing. std::from_chars does not take a leading plus, so it is
// removed first. It stops at the first character it cannot use, which is why "2x" fails the end
// test, and a number too large for a double fails through the error code.
std::optional<double> parse_float(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The engine's current user is "admin" or an account with the SUPERUSER flag.
kivdb::Result<bool> is_superuser(kivdb::EngineHandle& handle, kivdb::SessionId session) {
    auto guard = handle.lock_database(session);
    if (!guard) return kivdb::Error{guard.error()};
    const kivdb::Engine& engine = guard->engine();
    // This name passes without a look at the user list, so its right does not depend on an entry
    // there.
    if (engine.current_user == "admin") return true;
    for (const auto& user : engine.users) {
        if (user.name == engine.current_user) return user.superuser;
    }
    // A current user with no entry in the list has no superuser right.
    return false;
}

// The superuser test's failure for `statement` ("SET" or "RESET"), or nothing when it passes.
std::optional<kivdb::QueryResult> refuse_unless_superuser(kivdb::EngineHandle& handle,
                                                          kivdb::SessionId session,
                                                          std::string_view statement) {
    const kivdb::Result<bool> superuser = is_superuser(handle, session);
    // A lock that could not be had is reported under its own code, so the client can tell it from
    // a refusal.
    if (!superuser) return kivdb::QueryResult::error(superuser.error(), "55P03");
    if (*superuser) return std::nullopt;
    return kivdb::QueryResult::error(
        "Permission denied: " + std::string(statement) + " veltra_points requires superuser",
        "42501");
}

}  // namespace

kivdb::Result<double> parse_speed_points(std::string_view sql) {
    const std::string_view text = kivdb::trim(sql);
    // Only the text after the first equals sign is read here, so "SET veltra_points TO 4" gets the
    // syntax error.
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return kivdb::Error{"Syntax: SET veltra_points = <value>"};
    std::string_view value = kivdb::trim(text.substr(eq + 1));
    while (value.ends_with(';')) value.remove_suffix(1);
    const std::optional<double> number = parse_float(value);
    if (!number) {
        return kivdb::Error{"Invalid Veltra Accelerator Meter value: '" + std::string(value) +
                            "' — must be a number"};
    }
    // Negated so that NaN fails as well: std::from_chars accepts "nan", and every comparison with
    // it is false. Infinity passes here and is stopped by check_points_limit.
    if (!(*number >= kMinimumPoints)) {
        return kivdb::Error{"Veltra Accelerator Meter minimum is 0.01"};
    }
    return *number;
}

// The limit itself fits: with 8 cores, 8 passes and 8.5 fails.
kivdb::Status check_points_limit(double value, double limit) {
    if (value <= limit) return kivdb::ok_status();
    return kivdb::Error{"Veltra Accelerator Meter value " + fixed_decimals(value, 2) +
                        " exceeds hardware limit " + fixed_decimals(limit, 2) +
                        " (your hardware supports up to " + kivdb::float_to_text(limit) +
                        " veltra points)"};
}

std::string fixed_decimals(double value, int decimals) {
    char text[352];  // the widest finite double in fixed notation fits
    // Rounds to the decimals asked for, so 3.996 with 2 decimals gives "4.00".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The text is checked before the right, so a malformed value gets 22023 from any user. The value
// is stored after every check has passed, so a failure keeps the old one. Workers already running
// are not changed, as enable reads the value when it starts them.
kivdb::QueryResult set_speed_points(kivdb::EngineHandle& handle, kivdb::SessionId session,
                                    std::string_view sql) {
    const kivdb::Result<double> value = parse_speed_points(sql);
    if (!value) return kivdb::QueryResult::error(value.error(), "22023");
    if (auto refused = refuse_unless_superuser(handle, session, "SET")) return *refused;
    const std::uint64_t cores = available_cores();
    // An unknown core count allows 1 point, which is below the 2 that enable needs.
    const double limit = cores == 0 ? 1.0 : static_cast<double>(cores);
    if (kivdb::Status fits = check_points_limit(*value, limit); !fits) {
        return kivdb::QueryResult::error(fits.error(), "22023");
    }
    handle.set_speed_points(*value);
    return kivdb::QueryResult::command("SET veltra_points = " + kivdb::float_to_text(*value));
}

kivdb::QueryResult reset_speed_points(kivdb::EngineHandle& handle, kivdb::SessionId session) {
    if (auto refused = refuse_unless_superuser(handle, session, "RESET")) return *refused;
    // Below the 2.0 that enable needs, so ENABLE is refused after a reset until a higher value is
    // set.
    handle.set_speed_points(1.0);
    return kivdb::QueryResult::command("RESET veltra_points = 1.0");
}

// Needs no session because any user may read the value, without the superuser test.
kivdb::QueryResult show_speed_points(const kivdb::EngineHandle& handle) {
    return parameter_rows({{"current_veltra_points", fixed_decimals(handle.speed_points(), 2)}},
                          "SHOW VELTRA_POINTS");
}

kivdb::QueryResult parameter_rows(std::vector<kivdb::ResultRow> rows, std::string tag) {
    kivdb::QueryResult result = kivdb::QueryResult::rowset(
        {{"parameter", 25, kivdb::ValueType::Text}, {"value", 25, kivdb::ValueType::Text}},
        std::move(rows));
    // Set after rowset, so the tag replaces any message the result already had.
    result.message = std::move(tag);
    return result;
}

}  // namespace qorkiv
