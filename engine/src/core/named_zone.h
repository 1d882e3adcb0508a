// Zones a date or time text names by name: a zone of the tz database in any letter case, or a
// POSIX zone text ("utc+3", "abc-03:30", "est5edt"), as PostgreSQL's reader takes them.
#pragma once

#include <optional>
#include <string_view>

#include "core/time_zone.h"

namespace kivdb {

// A zone named in the text, and whether its offset never changes (a zone without a day is
// read only then).
struct NamedZone {
    TimeZone zone;
    bool fixed = true;
};

// The zone `name` names. A POSIX text with a daylight-saving part and no rule keeps
// PostgreSQL's default rule (core/daylight_rule.h).
std::optional<NamedZone> zone_named_in_text(std::string_view name);

}  // namespace kivdb
