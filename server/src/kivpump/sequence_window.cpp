// Which sequence numbers of a channel session have run.
#include "kivpump/sequence_window.h"

namespace qorkiv {

// Tracks executed sequence numbers in a bitmap whose bit 0 is the highest one, so a new highest
// shifts the older bits up.
bool SequenceWindow::already_run(std::uint32_t sequence) const {
    if (!any_ || sequence > highest_) return false;
    const std::uint32_t behind = highest_ - sequence;
    return behind >= kWindow || run_[behind];
}

void SequenceWindow::mark_run(std::uint32_t sequence) {
    if (!any_ || sequence > highest_) {
        // From highest 10, marking 13 shifts by 3, which puts 10 at bit 3. A jump of kWindow or
        // more clears the bitmap.
        const std::uint32_t ahead = any_ ? sequence - highest_ : kWindow;
        run_ = ahead >= kWindow ? std::bitset<kWindow>() : run_ << ahead;
        highest_ = sequence;
        any_ = true;
    }
    run_[highest_ - sequence] = true;
}

}  // namespace qorkiv
