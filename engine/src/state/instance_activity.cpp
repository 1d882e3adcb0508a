// The instance record and the machine's size as the system reports it.
#include "state/instance_activity.h"

#include <unistd.h>

namespace kivdb {

namespace {

std::uint64_t sysconf_value(int name) {
    const long value = ::sysconf(name);
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

std::uint64_t online_processors() { return sysconf_value(_SC_NPROCESSORS_ONLN); }

std::uint64_t physical_memory_bytes() {
    return sysconf_value(_SC_PHYS_PAGES) * sysconf_value(_SC_PAGE_SIZE);
}

InstanceActivity& instance_activity(const Engine& engine) {
    return static_cast<InstanceActivity&>(*engine.activity);
}

std::shared_ptr<InstanceActivity> shared_instance_activity(const Engine& engine) {
    return std::static_pointer_cast<InstanceActivity>(engine.activity);
}

}  // namespace kivdb
