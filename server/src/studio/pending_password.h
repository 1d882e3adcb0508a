// The administrator password the console has changed but the running server does not yet take
// (it takes effect at the next start). Someone signing in with it is no intruder guessing: the
// attempt is answered as early, not counted against the address.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qorkiv {

// Thread-safe; holds only the password's SHA-256 digest.
class PendingPassword {
  public:
    void set(std::string_view password);
    // Whether `candidate` is the pending password, compared in constant time; false when none.
    bool matches(std::string_view candidate) const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> digest_;
};

}  // namespace qorkiv
