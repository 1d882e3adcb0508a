// The row-cap archive chain: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "crypto/crypto_handlers.h"

namespace kivdb {

QueryResult verify_archive_chain(Engine& /*engine*/) {
    return unsupported_statement("VERIFY KIVPOUND CHAIN");
}

}  // namespace kivdb
