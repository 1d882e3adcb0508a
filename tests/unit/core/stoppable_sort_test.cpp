// The stoppable sort: the order std::stable_sort gives around the runs' edges, and a stop
// request ending it early with the elements kept and the session's error.
#include "core/stoppable_sort.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace kivdb::test {

namespace {

// Keys with many ties, so that a sort that is not stable shows in the second member.
std::vector<std::pair<int, int>> shuffled(std::size_t n) {
    // The size is the seed, so equal sizes give equal sequences. The stop test relies on this to
    // rebuild its input.
    std::mt19937 random(static_cast<unsigned>(n));
    std::vector<std::pair<int, int>> items;
    for (std::size_t i = 0; i < n; ++i) {
        // Keys run from 0 to 96, and the second member is the original position, which makes every
        // pair distinct.
        items.emplace_back(static_cast<int>(random() % 97), static_cast<int>(i));
    }
    return items;
}

// Compares keys only. Comparing whole pairs would leave no ties, and the stability check would
// prove nothing.
bool first_less(const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first < b.first;
}

}  // namespace

TEST(StoppableSort, SortsStablyAcrossRuns) {
    constexpr std::size_t kRun = static_cast<std::size_t>(kStoppableSortRun);
    // The sizes cover no elements, one, both sides of a single run's edge, a short last run, and
    // an exact multiple of the run.
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, kRun - 1, kRun, kRun + 1, 3 * kRun + 17, 4 * kRun}) {
        std::vector<std::pair<int, int>> got = shuffled(n);
        std::vector<std::pair<int, int>> want = got;
        std::stable_sort(want.begin(), want.end(), first_less);
        EXPECT_TRUE(
            stable_sort_unless_stopped(got.begin(), got.end(), first_less, [] { return false; }));
        // Pairs are compared in full, so tied keys in the wrong order show up through their
        // positions.
        EXPECT_EQ(got, want) << n << " elements";
    }
}

TEST(StoppableSort, AStopEndsItEarlyWithEveryElementKept) {
    std::vector<std::pair<int, int>> items = shuffled(5 * kStoppableSortRun);
    int asked = 0;
    // The callback answers true on its third call. The count checked next shows that the sort gets
    // that far and does not ask again after being told to stop.
    EXPECT_FALSE(stable_sort_unless_stopped(items.begin(), items.end(), first_less,
                                            [&] { return ++asked > 2; }));
    EXPECT_EQ(asked, 3);
    // The order after a stop is not pinned, only the contents: both lists are sorted by whole
    // pairs, so a lost or duplicated element makes them differ.
    std::vector<std::pair<int, int>> sorted = items;
    std::vector<std::pair<int, int>> all = shuffled(items.size());
    std::sort(sorted.begin(), sorted.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(sorted, all);
}

TEST(StoppableSort, AStoppedSessionEndsTheSortWithItsError) {
    auto session = std::make_shared<SessionControl>();
    StatementBudget budget;
    budget.arm(0, 0, session);
    std::vector<std::pair<int, int>> items = shuffled(3 * kStoppableSortRun);
    // The same budget and session must let a sort finish first, so the later failure can come only
    // from the stop request.
    ASSERT_TRUE(stable_sort_within(items.begin(), items.end(), first_less, budget).ok());
    // Restores the unsorted order, since the first sort worked in place.
    items = shuffled(items.size());
    session->request_stop(StopRequest::Cancel);
    const Status stopped = stable_sort_within(items.begin(), items.end(), first_less, budget);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), kCanceledByUserMessage);
}

}  // namespace kivdb::test
