// Attaching the statement log and checkpoint to the engine at start-up.
#include "main/persistence_attach.h"

namespace qorkiv {

kivdb::Result<PersistenceReport> attach_persistence(kivdb::Engine& /*engine*/,
                                                    const ServerConfig& /*config*/) {
    return kivdb::Error{"the statement log is not available in this build"};
}

}  // namespace qorkiv
