// The replay of log records that hold clock calls as untyped literals.
#include "core/untyped_instants.h"

namespace kivdb {

namespace {
thread_local constinit bool t_untyped_instants = false;
}  // namespace

bool untyped_instants_read() { return t_untyped_instants; }

UntypedInstantsScope::UntypedInstantsScope(bool on) : saved_(t_untyped_instants) {
    t_untyped_instants = on;
}

UntypedInstantsScope::~UntypedInstantsScope() { t_untyped_instants = saved_; }

}  // namespace kivdb
