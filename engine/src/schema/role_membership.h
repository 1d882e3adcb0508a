// Role membership: GRANT role TO account and REVOKE role FROM account, the form of GRANT and
// REVOKE without ON. The memberships are catalog records (pg_auth_members, psql's \du); no
// privilege check consults them.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Whether a GRANT / REVOKE text names roles rather than table privileges (it has no ON).
bool is_role_membership_statement(std::string_view text);

// GRANT role[, …] TO account[, …] [WITH ADMIN OPTION]: every role and account must exist and no
// account may become a member of itself, directly or through other roles; logged before it
// changes anything. Granting a membership held already keeps it (and adds the admin option).
QueryResult grant_role(Engine& engine, std::string_view text);

// REVOKE [ADMIN OPTION FOR] role[, …] FROM account[, …]: a membership not held is no error.
QueryResult revoke_role(Engine& engine, std::string_view text);

// Drops every membership in the role `name` (DROP USER) or renames it (ALTER USER … RENAME).
void forget_role_memberships(Engine& engine, std::string_view name);
void rename_role_memberships(Engine& engine, std::string_view from, std::string_view to);

}  // namespace kivdb
