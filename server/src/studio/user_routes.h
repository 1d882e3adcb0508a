// The console's user screen: the engine's users and roles from pg_roles, one user with its
// table privileges, and batches of GRANT and REVOKE for one user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// GET "/api/users/list", "/api/users" and "/api/roles".
std::string studio_users_list(const StudioRequest& request, StudioContext& context);
std::string studio_users(const StudioRequest& request, StudioContext& context);
std::string studio_roles(const StudioRequest& request, StudioContext& context);
// GET "/api/users/{name}/detail" and POST "/api/users/{name}/privileges"; any other target
// under "/api/users/" answers 404.
std::string studio_user_detail(const StudioRequest& request, StudioContext& context);
std::string studio_user_privileges(const StudioRequest& request, StudioContext& context);

// The name between "/api/users/" and `suffix`, percent-decoded and otherwise as sent (the
// user's name as the engine keeps it); nullopt when the target does not have that shape (or is too
// short to hold both ends).
std::optional<std::string> user_name_from_target(std::string_view target, std::string_view suffix);

enum class RoleShape : std::uint8_t { Full, WithoutStatus, Detail, Short };

// One row of the role query as the console's JSON object of the given shape.
std::string role_json(const kivdb::ResultRow& row, RoleShape shape);

}  // namespace qorkiv
