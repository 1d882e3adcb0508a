// Engine construction: the default database, the administrator and the seeded dictionary;
// the instance record.
#include "state/engine.h"

#include <utility>

#include "core/path_inside.h"
#include "persistence/persistence.h"

namespace kivdb {

namespace {

// The password field takes the text exactly as given; nothing here derives or checks a verifier.
UserAccount administrator(std::string verifier) {
    UserAccount admin;
    admin.name = "admin";
    admin.password = std::move(verifier);
    admin.superuser = true;
    admin.login = true;
    admin.createdb = true;
    admin.createrole = true;
    return admin;
}

}  // namespace

Engine::Engine(std::string admin_verifier)
    : table_store(std::make_unique<TableStore>()), admin_verifier_(std::move(admin_verifier)) {
    table_store->name = "kivdb";
    // Reads the member, not the parameter: the initializer list has already moved the parameter's
    // text out, and the account needs a copy beside the one initial_admin_verifier() returns.
    users.push_back(administrator(admin_verifier_));
    schemas.push_back({"public", "admin", {}});
    search_path = {"\"$user\"", "public"};
    tablespaces.push_back(
        {"SYSTEM", "/var/lib/veltra/data/system.dbf", {}, 1024, 0, true, true, true});
    editions.push_back({"ORA$BASE", ""});
    dictionary = make_dictionary_seed();
    page_store_sizes = page_store_sizes_for(
        compute_tuning_table(kDefaultPlanMemory, kDefaultPlanProcessors, kDefaultPlanDisk));
}

Engine::~Engine() = default;

void Engine::set_persistence(std::unique_ptr<Persistence> persistence) {
    persistence_ = std::move(persistence);
    if (persistence_) {
        // The pointer shares ownership of the whole activity record but points at its counters, so
        // they outlive the engine if the log does. Replacing `activity` later would leave the log
        // counting in the old record.
        persistence_->wal.counters = std::shared_ptr<SystemCounters>(activity, &activity->counters);
    }
}

bool Engine::writes_into_data_directory(const std::string& target) const {
    return lies_inside(target, data_directory);
}

// The new engine starts with an activity record of its own; a caller that wants a shared one
// assigns it afterwards, as EngineHandle's constructor does.
std::unique_ptr<Engine> make_internal_engine(const Engine& parent) {
    auto engine = std::make_unique<Engine>("!");
    engine->data_directory = parent.data_directory;
    engine->session_names = parent.session_names;
    return engine;
}

}  // namespace kivdb
