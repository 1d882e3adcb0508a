// What every side door's connections share: the engine's session records and the
// administrator's secret.
#pragma once

#include <memory>

#include "door/admin_secret.h"
#include "pg/session_context.h"

namespace qorkiv {

struct DoorContext {
    SessionContext session;
    std::shared_ptr<const AdminSecret> secret;
    // `security.require_auth`: off admits MySQL and Redis clients without a password check.
    bool require_auth = true;
};

}  // namespace qorkiv
