// The open connections of every door: the engine's session registry, under the names the
// doors and the console use.
#pragma once

#include "core/session_registry.h"

namespace qorkiv {

using ConnectionInfo = kivdb::SessionInfo;
using ConnectionRegistry = kivdb::SessionRegistry;
using kivdb::unix_seconds_now;

}  // namespace qorkiv
