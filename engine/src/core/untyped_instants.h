// How a log record written before clock calls were pinned as typed literals reads again.
// Such a record holds a row statement's now() and its kin as untyped literals
// ('2026-12-17 04:10:00.123+00'), and took an untyped literal that begins with a date as the
// instant it names even beside an interval, where any other statement reads interval input.
#pragma once

namespace kivdb {

// Whether the statement running on this thread is such a record being replayed.
bool untyped_instants_read();

// Reads the statements run on this thread as such records while `on` and the scope lasts;
// scopes nest.
class UntypedInstantsScope {
  public:
    explicit UntypedInstantsScope(bool on);
    ~UntypedInstantsScope();
    UntypedInstantsScope(const UntypedInstantsScope&) = delete;
    UntypedInstantsScope& operator=(const UntypedInstantsScope&) = delete;

  private:
    bool saved_;
};

}  // namespace kivdb
