// Engine: all database state of one engine. Holding an Engine& means holding the engine lock.
#pragma once

#include <string>
#include <string_view>

#include "lib/query_result.h"
#include "lib/table_store.h"

namespace kivdb {

class Engine {
public:
    // scram_verifier: the administrator's SCRAM verifier text, kept on the account record.
    explicit Engine(std::string scram_verifier = {});

    TableStore& store() { return store_; }
    const TableStore& store() const { return store_; }

private:
    TableStore store_;
    std::string admin_verifier_;
};

// The one entry through which every statement text reaches the engine.
QueryResult execute_sql(Engine& engine, std::string_view sql);

}  // namespace kivdb
