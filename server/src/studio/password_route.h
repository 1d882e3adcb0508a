// The console's password change: checks the current password, then records the new one's
// digest in the data directory's configuration and digest files for the next start. The
// running server keeps accepting the old password.
#pragma once

#include <string>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

inline constexpr std::size_t kMinAdminPasswordBytes = 8;

// POST "/api/change-password", body {"old_password","new_password"}.
std::string studio_change_password(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
