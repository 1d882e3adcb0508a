// Hides secrets in statement texts before they reach log lines, the registry or the history.
#include "pg/secret_redaction.h"

#include "core/secret_redaction.h"

namespace qorkiv {

std::string redact_secrets(std::string_view sql) { return kivdb::redact_secrets(sql); }

}  // namespace qorkiv
