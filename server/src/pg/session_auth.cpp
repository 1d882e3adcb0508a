// Authentication of a PostgreSQL client against the one administrator password.
#include "pg/session_auth.h"

#include "main/log.h"

namespace qorkiv {

bool authenticate_client(SessionStream& stream, FrameReader& /*reader*/,
                         const StartupParameters& /*params*/, const std::string& /*peer*/,
                         const SessionContext& /*context*/) {
    log_err("[QORDB] SCRAM error: SCRAM-SHA-256 is not available yet");
    std::string out;
    append_auth_failure(out, "SCRAM authentication failed");
    (void)stream.write_all(out);
    return false;
}

}  // namespace qorkiv
