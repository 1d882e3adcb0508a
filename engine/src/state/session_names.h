// SessionNames: the names kept by the statements that touch no table data (PREPARE ... AS, LISTEN),
// shared by every connection and behind a lock of their own, so that those statements never
// wait for the engine lock.
//
// The engine holds them by a shared pointer that its read views, kernels and worker copies
// share, so a name made on any of them is the one every connection sees. Neither transactional
// nor durable: ROLLBACK keeps a PREPARE or a LISTEN, and a restart starts without them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "state/prepared_statement_catalog.h"

namespace kivdb {

class SessionNames {
  public:
    // Runs `use` on the prepared-statement catalog under the names' lock and returns what it
    // returns. `use` must not run a statement (EXECUTE copies the text out first).
    template <class Use>
    decltype(auto) with_prepared(Use&& use) {
        std::lock_guard<std::mutex> held(mutex_);
        return use(prepared_);
    }
    // The same for the LISTEN channels: lower-cased, no duplicates.
    template <class Use>
    decltype(auto) with_channels(Use&& use) {
        std::lock_guard<std::mutex> held(mutex_);
        return use(channels_);
    }

  private:
    std::mutex mutex_;
    PreparedStatementCatalog prepared_;
    std::vector<std::string> channels_;
};

}  // namespace kivdb
