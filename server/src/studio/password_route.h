// The console's password change: checks the current password (a wrong one is not counted
// against the address, but holds the session back as the lockout gate holds back a failed
// login: 1 s after the first, doubling after each next one, up to a minute), then records the new
// one's digest in the data directory's configuration and digest files for the next start. The
// running server keeps accepting the old password; every console session made before the change
// ends (the caller's browser gets a new one).
#pragma once

#include <string>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

inline constexpr std::size_t kMinAdminPasswordBytes = 8;

// POST "/api/change-password", body {"old_password","new_password"}.
std::string studio_change_password(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
