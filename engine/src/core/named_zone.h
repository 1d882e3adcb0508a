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

// The zone `name` names. A POSIX text with a daylight-saving part reads only where its
// offset is not needed (`dst_ok`), as its standard offset: its rules are not kept.
std::optional<NamedZone> zone_named_in_text(std::string_view name, bool dst_ok);

}  // namespace kivdb
