// Speed mode's worker and coordinator threads and their queues.
#include "speed/speed_worker.h"

#include <variant>

#include "dml/read_view.h"
#include "main/guarded_run.h"
#include "main/named_thread.h"
#include "statement/execute_sql.h"

namespace qorkiv {

namespace {

// Runs two kinds of background thread, each driven through a channel it shares with its handle
// object. A worker owns a private engine and takes statements and replacement engines from one
// bounded queue; each answer returns through a SpeedReply shared with the requester. The
// coordinator sleeps until a flag asks it to run its callback. Both threads mark a Finish as their
// last step, and shutdown waits on that mark, so the channel must be told to close or stop before
// anyone waits.
constexpr std::size_t kWorkerStack = 4 * 1024 * 1024;
constexpr std::size_t kCoordinatorStack = 2 * 1024 * 1024;
// Counts waiting jobs only: the one being run has already been popped, so 65 can be outstanding
// before a push blocks.
constexpr std::size_t kWorkerQueueCapacity = 64;

// The reply is shared because a requester may give up at its deadline while the worker still has
// to fill the slot.
struct Ask {
    std::string statement;
    std::shared_ptr<SpeedReply> reply;
};
struct Reseed {
    std::unique_ptr<kivdb::Engine> copy;
};
using Job = std::variant<Ask, Reseed>;

// Set when a thread's body returns; what join() waits for.
struct Finish {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    void mark() {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // Testing the flag lets a mark made before this wait count, and lets a second wait return
        // at once.
        done.wait(lock, [&] { return finished; });
    }
};

kivdb::QueryResult drain_answer() {
    kivdb::QueryResult drained = kivdb::QueryResult::command("DRAIN 0");
    drained.has_rows = false;
    return drained;
}

// A read on the private engine; a fault inside it answers as a failure, which sends the read
// back to the shared engine.
kivdb::QueryResult run_on_copy(kivdb::Engine& engine, std::string_view statement) {
    // Only the exact text matches; anything else goes to the engine as SQL.
    if (statement == kDrainText) return drain_answer();
    return run_guarded([&] { return kivdb::execute_sql(engine, statement); }, internal_failure);
}

}  // namespace

// One condition variable serves both pushers waiting for room and the worker waiting for jobs,
// hence notify_all: waking a single waiter could pick the wrong side.
struct SpeedWorker::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool closed = false;
    Finish finish;

    bool push(Job job) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return closed || jobs.size() < kWorkerQueueCapacity; });
        // Nothing enters after close, so the worker's remaining work is finite. The refused job is
        // destroyed here.
        if (closed) return false;
        jobs.push_back(std::move(job));
        changed.notify_all();
        return true;
    }
    std::optional<Job> pop() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return closed || !jobs.empty(); });
        // A closed queue still hands out what it holds; only closed and empty together end the
        // worker's loop.
        if (jobs.empty()) return std::nullopt;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        changed.notify_all();
        return job;
    }
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
};

// Filled field by field: an engine field that reads come to depend on reaches the workers only if
// it is assigned here or set by make_internal_engine.
std::unique_ptr<kivdb::Engine> copy_for_reads(const kivdb::Engine& from) {
    std::unique_ptr<kivdb::Engine> copy = kivdb::make_internal_engine(from);
    *copy->table_store = from.store();
    copy->index_defs = from.index_defs;
    copy->bitmap_indexes = from.bitmap_indexes;
    copy->column_defaults = from.column_defaults;
    copy->users = from.users;
    copy->rls_enabled_tables = from.rls_enabled_tables;
    copy->access = from.access;
    copy->views = from.views;
    copy->unused_columns = from.unused_columns;
    copy->partitions = from.partitions;
    copy->vector_tensor_columns = from.vector_tensor_columns;
    copy->current_database = from.current_database;
    copy->current_user = from.current_user;
    copy->schemas = from.schemas;
    copy->current_schema = from.current_schema;
    copy->search_path = from.search_path;
    copy->settings = from.settings;
    kivdb::share_key_structures(from, *copy);
    return copy;
}

void SpeedReply::fill(kivdb::QueryResult result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    filled_.notify_all();
}

void SpeedReply::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    filled_.notify_all();
}

std::optional<kivdb::QueryResult> SpeedReply::wait(std::chrono::milliseconds timeout,
                                                   bool& abandoned) {
    std::unique_lock lock(mutex_);
    filled_.wait_for(lock, timeout, [&] { return result_.has_value() || abandoned_; });
    // An answer outranks an abandonment, so an empty return with this false means the time ran
    // out.
    abandoned = abandoned_ && !result_;
    // Moving from an optional leaves it engaged, so only one successful wait per reply gets the
    // real answer.
    return std::move(result_);
}

kivdb::Result<std::unique_ptr<SpeedWorker>> SpeedWorker::start(
    std::uint32_t number, std::unique_ptr<kivdb::Engine> seed) {
    auto channel = std::make_shared<Channel>();
    auto engine = std::shared_ptr<kivdb::Engine>(std::move(seed));
    auto started = spawn_named_thread("veltra-worker-" + std::to_string(number), kWorkerStack,
                                      [channel, engine]() mutable {
                                          while (std::optional<Job> job = channel->pop()) {
                                              if (auto* reseed = std::get_if<Reseed>(&*job)) {
                                                  // The old engine is let go between jobs on the
                                                  // worker's own thread, so no statement is running on
                                                  // it.
                                                  engine = std::move(reseed->copy);
                                                  continue;
                                              }
                                              auto& ask = std::get<Ask>(*job);
                                              ask.reply->fill(run_on_copy(*engine, ask.statement));
                                          }
                                          // Released before the mark, so once join() returns the
                                          // thread no longer holds the copy or the rows it shares.
                                          engine.reset();
                                          channel->finish.mark();
                                      });
    // No SpeedWorker is built on failure, so no destructor waits for a mark that would never come.
    if (!started) return kivdb::Error{started.error()};
    return std::unique_ptr<SpeedWorker>(new SpeedWorker(std::move(channel)));
}

SpeedWorker::~SpeedWorker() { join(); }

// Blocks while the queue is full; the wait for the answer itself is left to the returned reply.
std::shared_ptr<SpeedReply> SpeedWorker::ask(std::string statement) {
    auto reply = std::make_shared<SpeedReply>();
    if (!channel_->push(Ask{std::move(statement), reply})) return nullptr;
    return reply;
}

bool SpeedWorker::reseed(std::unique_ptr<kivdb::Engine> copy) {
    return channel_->push(Reseed{std::move(copy)});
}

// Closing comes first, or an idle worker would sleep on its empty queue and the wait would never
// end. Calling it again is harmless, as the destructor does after an explicit join().
void SpeedWorker::join() {
    channel_->close();
    channel_->finish.wait();
}

struct SpeedCoordinator::Channel {
    std::mutex mutex;
    std::condition_variable changed;
    bool reseed_wanted = false;
    bool stopping = false;
    Finish finish;
};

kivdb::Result<std::unique_ptr<SpeedCoordinator>> SpeedCoordinator::start(
    std::function<void()> reseed) {
    auto channel = std::make_shared<Channel>();
    auto started = spawn_named_thread("veltra-coordinator", kCoordinatorStack, [channel, reseed] {
        while (true) {
            {
                std::unique_lock lock(channel->mutex);
                channel->changed.wait(lock,
                                      [&] { return channel->stopping || channel->reseed_wanted; });
                // Stopping wins over a request not yet begun, which is dropped.
                if (channel->stopping) break;
                // Cleared before the run, so a request arriving during it sets the flag again:
                // three requests during one run cause one more run, and none is lost.
                channel->reseed_wanted = false;
            }
            // Runs without the lock, so request_reseed() need not wait for it.
            reseed();
        }
        channel->finish.mark();
    });
    if (!started) return kivdb::Error{started.error()};
    return std::unique_ptr<SpeedCoordinator>(new SpeedCoordinator(std::move(channel)));
}

SpeedCoordinator::~SpeedCoordinator() { stop(); }

void SpeedCoordinator::request_reseed() {
    std::lock_guard lock(channel_->mutex);
    channel_->reseed_wanted = true;
    channel_->changed.notify_all();
}

void SpeedCoordinator::stop() {
    {
        // The lock is released before the wait below, because the thread needs it to see the flag.
        // The callback must not call stop(), which would wait for itself.
        std::lock_guard lock(channel_->mutex);
        channel_->stopping = true;
        channel_->changed.notify_all();
    }
    channel_->finish.wait();
}

}  // namespace qorkiv
