// Engine: all database state of one engine. Holding an Engine& means holding the engine lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/query_result.h"
#include "lib/table_store.h"

namespace kivdb {

struct Persistence;

class Engine {
public:
    // scram_verifier: the administrator's SCRAM verifier text, kept on the account record.
    explicit Engine(std::string scram_verifier = {});
    ~Engine();

    TableStore& store() { return store_; }
    const TableStore& store() const { return store_; }

    // The statement log and checkpoint; null until start-up attaches them, and then nothing
    // run on this engine is logged.
    Persistence* persistence() { return persistence_.get(); }
    const Persistence* persistence() const { return persistence_.get(); }
    void set_persistence(std::unique_ptr<Persistence> persistence);

private:
    TableStore store_;
    std::string admin_verifier_;
    std::unique_ptr<Persistence> persistence_;
};

// The one entry through which every statement text reaches the engine.
QueryResult execute_sql(Engine& engine, std::string_view sql);

}  // namespace kivdb
