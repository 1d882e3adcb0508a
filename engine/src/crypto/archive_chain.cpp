// The row-cap archive chain: not built yet; each statement is refused as unsupported.
#include "crypto/crypto_handlers.h"
#include "lib/statement.h"

namespace kivdb {

QueryResult verify_archive_chain(Engine& /*engine*/) {
    return unsupported_statement("VERIFY KIVPOUND CHAIN");
}

}  // namespace kivdb
