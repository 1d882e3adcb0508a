// A stable sort that a stopped statement does not have to finish: millions of rows take
// seconds to sort, and a cancel, a timeout or the end of the session must not wait for that.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "core/result.h"
#include "core/statement_budget.h"

namespace kivdb {

// The elements a run holds: sorted whole, then merged pairwise with the other runs.
inline constexpr std::ptrdiff_t kStoppableSortRun = std::ptrdiff_t{1} << 15;

// Sorts [first, last) by `less` as std::stable_sort does, in runs merged pairwise, and asks
// `stopped()` before each run and each merge. Once it answers true the sort ends there, the
// range holding its elements in no particular order; false then, true when it sorted all.
template <typename It, typename Less, typename Stopped>
bool stable_sort_unless_stopped(It first, It last, Less less, Stopped stopped) {
    const std::ptrdiff_t n = std::distance(first, last);
    for (std::ptrdiff_t at = 0; at < n; at += kStoppableSortRun) {
        if (stopped()) return false;
        std::stable_sort(first + at, first + std::min(n, at + kStoppableSortRun), less);
    }
    for (std::ptrdiff_t width = kStoppableSortRun; width < n; width *= 2) {
        for (std::ptrdiff_t at = 0; at + width < n; at += 2 * width) {
            if (stopped()) return false;
            std::inplace_merge(first + at, first + at + width, first + std::min(n, at + 2 * width),
                               less);
        }
    }
    return true;
}

// The sort as a statement's work: each comparison is a unit of `budget`, and a statement
// stopped meanwhile (or past its time) ends the sort early with the budget's error.
template <typename It, typename Less>
Status stable_sort_within(It first, It last, Less less, StatementBudget& budget) {
    const auto counted = [&](const auto& a, const auto& b) {
        (void)budget.tick();  // a failure is read between the sort's runs
        return less(a, b);
    };
    const auto stopped = [&] { return budget.exceeded() != StatementBudget::Exceeded::None; };
    if (stable_sort_unless_stopped(first, last, counted, stopped)) return ok_status();
    return Error{budget.failure().message};
}

}  // namespace kivdb
