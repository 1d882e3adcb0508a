// The instance record and the machine's size as the system reports it.
#include "state/instance_activity.h"

#include <unistd.h>

namespace kivdb {

namespace {

// Turns sysconf answers into unsigned figures, with 0 for a failed or non-positive one, and keeps
// the recent query samples and their count behind one mutex.
std::uint64_t sysconf_value(int name) {
    const long value = ::sysconf(name);
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

std::uint64_t online_processors() { return sysconf_value(_SC_NPROCESSORS_ONLN); }

std::uint64_t physical_memory_bytes() {
    // If either factor is unknown (0), the product is 0 too.
    return sysconf_value(_SC_PHYS_PAGES) * sysconf_value(_SC_PAGE_SIZE);
}

void QueryActivity::record(AshSample sample) {
    std::lock_guard lock(mutex_);
    samples_.push_back(std::move(sample));
    // Only the samples are bounded: after 1001 records, 1000 remain and total_queries_ says 1001.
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

}  // namespace kivdb
