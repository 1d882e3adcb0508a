// XA branches: kept in the engine's feature records under "xa:{transaction id}" -> state
// ("ACTIVE", "IDLE" or "PREPARED"), apart from the servers, publications and job runs kept in the
// same map, so that XA RECOVER and V$TRANSACTION list branches and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivdb {

class Engine;

// The map key of the branch `xid`.
std::string xa_branch_key(std::string_view xid);

// Every branch as (transaction id, state), in id order.
std::vector<std::pair<std::string, std::string>> xa_branches(const Engine& engine);

}  // namespace kivdb
