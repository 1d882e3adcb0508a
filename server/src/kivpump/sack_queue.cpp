// The bounded hand-over of acknowledgements from the UDP listener to a PostgreSQL session.
#include "kivpump/sack_queue.h"

#include <iterator>
#include <utility>

namespace qorkiv {

bool SackQueue::push(std::string sack) {
    std::lock_guard lock(mutex_);
    if (sacks_.size() >= kMaxSacks || sack.size() > kMaxBytes - bytes_) return false;
    bytes_ += sack.size();
    sacks_.push_back(std::move(sack));
    return true;
}

std::vector<std::string> SackQueue::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(std::make_move_iterator(sacks_.begin()),
                                 std::make_move_iterator(sacks_.end()));
    sacks_.clear();
    bytes_ = 0;
    return out;
}

}  // namespace qorkiv
