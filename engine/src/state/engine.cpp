// Engine construction: the default database, the administrator and the seeded dictionary;
// the query activity record.
#include "state/engine.h"

#include <utility>

#include "state/instance_activity.h"
#include "persistence/persistence.h"

namespace kivdb {

namespace {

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

Engine::Engine(std::string admin_verifier) : table_store(std::make_unique<TableStore>()) {
    activity = std::make_shared<InstanceActivity>();
    table_store->name = "kivdb";
    users.push_back(administrator(std::move(admin_verifier)));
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
        std::shared_ptr<InstanceActivity> instance = shared_instance_activity(*this);
        persistence_->wal.counters = std::shared_ptr<SystemCounters>(instance, &instance->counters);
    }
}

void QueryActivity::record(AshSample sample) {
    std::lock_guard lock(mutex_);
    samples_.push_back(std::move(sample));
    if (samples_.size() > kAshCapacity) samples_.pop_front();
    total_queries_ += 1;
}

std::deque<AshSample> QueryActivity::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::uint64_t QueryActivity::total_queries() const {
    std::lock_guard lock(mutex_);
    return total_queries_;
}

std::unique_ptr<Engine> make_internal_engine() { return std::make_unique<Engine>("!"); }

}  // namespace kivdb
