// veltra_points: the administrator's cap on speed mode's workers, kept in the EngineHandle and
// set, reset and shown by statements taken before the engine. Never logged, never saved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "state/engine_handle.h"

namespace qorkiv {

// The value of "SET veltra_points = v": the syntax, number and minimum checks, in that order.
kivdb::Result<double> parse_speed_points(std::string_view sql);

// The hardware check: a value above `limit` (the available cores) fails.
kivdb::Status check_points_limit(double value, double limit);

// A value formatted with a fixed number of decimals ("%.2f").
std::string fixed_decimals(double value, int decimals);

// The statements themselves. `session` is the client running them (for the superuser test).
kivdb::QueryResult set_speed_points(kivdb::EngineHandle& handle, kivdb::SessionId session,
                                    std::string_view sql);
kivdb::QueryResult reset_speed_points(kivdb::EngineHandle& handle, kivdb::SessionId session);
kivdb::QueryResult show_speed_points(const kivdb::EngineHandle& handle);

// Two text columns "parameter" and "value" with the given rows, tagged `tag`.
kivdb::QueryResult parameter_rows(std::vector<kivdb::ResultRow> rows, std::string tag);

}  // namespace qorkiv
