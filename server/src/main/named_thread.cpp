// Starting detached, named threads with an explicit stack size.
#include "main/named_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>

#include "main/log.h"

namespace qorkiv {

namespace {

// What a new thread needs, handed over as its single argument. The thread sets failed, and
// run_on_thread_and_join reads it after the join.
struct ThreadStart {
    std::string name;
    std::function<void()> body;
    bool failed = false;
};

// Nothing may escape from here: an exception leaving a thread's entry function would end the whole
// process.
void* thread_entry(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    // Linux refuses a name longer than 15 bytes outright instead of shortening it, hence the cut.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    try {
        start->body();
    } catch (const std::exception& e) {
        log_err("[SERVER] Thread " + start->name + " ended by an error: " + e.what());
        start->failed = true;
    } catch (...) {
        log_err("[SERVER] Thread " + start->name + " ended by an unknown error");
        start->failed = true;
    }
    return nullptr;
}

// Owns the start record while the thread runs, for detached threads.
void* detached_entry(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    return thread_entry(start.get());
}

// Returns pthread_create's own error number, or 0; the pthread calls do not report through errno.
int create_thread(pthread_t& thread, std::size_t stack_bytes, void* (*entry)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_bytes > 0) pthread_attr_setstacksize(&attr, stack_bytes);
    const int rc = pthread_create(&thread, &attr, entry, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

}  // namespace

kivdb::Status spawn_named_thread(const std::string& name, std::size_t stack_bytes,
                                 std::function<void()> body) {
    // The record lives on the heap because this function may return before the thread has read it.
    auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
    pthread_t thread{};
    const int rc = create_thread(thread, stack_bytes, detached_entry, start.get());
    // No thread took the record over, so the unique_ptr still frees it.
    if (rc != 0) return kivdb::Error{std::strerror(rc)};
    // From here the thread owns the record and may already have freed it; release only forgets the
    // pointer and does not touch the record.
    start.release();
    pthread_detach(thread);
    return kivdb::ok_status();
}

bool run_on_thread_and_join(const std::string& name, std::size_t stack_bytes,
                            std::function<void()> body, std::string& error) {
    // The record can stay on this stack, since the join below outlasts every use the thread makes
    // of it.
    ThreadStart start{name, std::move(body)};
    pthread_t thread{};
    const int rc = create_thread(thread, stack_bytes, thread_entry, &start);
    if (rc != 0) {
        // Set only when the thread did not start; a body that throws leaves error as it was, so
        // the caller can tell the two failures apart.
        error = std::strerror(rc);
        return false;
    }
    pthread_join(thread, nullptr);
    return !start.failed;
}

}  // namespace qorkiv
