// Engine construction and the statement entry.
#include "lib/engine.h"

#include <utility>

#include "persistence/persistence.h"

namespace kivdb {

Engine::Engine(std::string scram_verifier) : admin_verifier_(std::move(scram_verifier)) {
    store_.name = "kivdb";
}

Engine::~Engine() = default;

void Engine::set_persistence(std::unique_ptr<Persistence> persistence) {
    persistence_ = std::move(persistence);
}

// Every statement gets an error result that echoes at most its first 200 bytes, so a very long
// text is not sent back whole; a shorter one is quoted in full.
QueryResult execute_sql(Engine& /*engine*/, std::string_view sql) {
    return QueryResult::error("Unsupported: " + std::string(sql.substr(0, 200)));
}

}  // namespace kivdb
