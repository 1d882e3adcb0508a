// The reason phrase of each HTTP status the doors answer with, shared by the REST door and the
// console so that a status line never says one thing and means another.
#pragma once

#include <cstdint>
#include <string_view>

namespace qorkiv {

// "Unauthorized" for 401, "Forbidden" for 403, ...; "OK" for 200 and any status not listed.
std::string_view http_reason_phrase(std::uint16_t status);

}  // namespace qorkiv
