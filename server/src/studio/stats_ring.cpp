// The last 300 samples of the engine's statement counters.
#include "studio/stats_ring.h"

namespace qorkiv {

// Keeps a fixed number of samples: while filling, head_ equals the count, and the 300th push wraps
// it to 0, the oldest slot.
void StatsRing::push(const StatsSample& sample) {
    std::lock_guard lock(mutex_);
    if (samples_.size() < kStatsRingCapacity) {
        samples_.push_back(sample);
    } else {
        samples_[head_] = sample;
    }
    head_ = (head_ + 1) % kStatsRingCapacity;
}

std::vector<StatsSample> StatsRing::snapshot() const {
    std::lock_guard lock(mutex_);
    if (samples_.size() < kStatsRingCapacity) return samples_;
    std::vector<StatsSample> ordered;
    ordered.reserve(samples_.size());
    for (std::size_t k = 0; k < samples_.size(); ++k) {
        // With head_ at 5, slots 5 to 299 come first, then 0 to 4.
        ordered.push_back(samples_[(head_ + k) % samples_.size()]);
    }
    return ordered;
}

}  // namespace qorkiv
