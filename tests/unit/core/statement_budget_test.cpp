// The statement budget: charges against the memory allowance, the deadline read through the
// tick counter, and an exceeded budget staying exceeded until the next statement arms it.
#include "core/statement_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace kivdb::test {

namespace {

constexpr std::size_t kMiB = 1U << 20;

}  // namespace

TEST(StatementBudget, MemoryChargesFailPastTheAllowanceAndAreGivenBack) {
    StatementBudget budget;
    budget.arm(0, 2);
    {
        BudgetCharge held(budget);
        EXPECT_TRUE(held.add(kMiB).ok());
        EXPECT_TRUE(budget.expect(kMiB).ok());
    }
    BudgetCharge again(budget);
    EXPECT_TRUE(again.add(2 * kMiB).ok());  // the first charge was given back
    const Status over = again.add(1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "out of memory: statement needs more than 2 MiB of working memory");
    EXPECT_FALSE(budget.tick().ok());  // stays exceeded
    EXPECT_EQ(budget.failure().sqlstate, "53200");
    budget.arm(0, 2);
    EXPECT_TRUE(budget.tick().ok());
}

TEST(StatementBudget, ExpectRefusesWorkThatCannotFitBeforeItStarts) {
    StatementBudget budget;
    budget.arm(0, 1);
    EXPECT_FALSE(budget.expect(SIZE_MAX).ok());
    EXPECT_EQ(budget.exceeded(), StatementBudget::Exceeded::Memory);
    budget.disarm();
    EXPECT_TRUE(budget.expect(SIZE_MAX).ok());  // no limit
}

TEST(StatementBudget, DeadlineIsSeenWithinOneRoundOfTicks) {
    StatementBudget budget;
    budget.arm(1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Status within = ok_status();
    for (int i = 0; i < 5000 && within.ok(); ++i) within = budget.tick();
    ASSERT_FALSE(within.ok());
    EXPECT_EQ(within.error(), "canceling statement due to statement timeout");
    EXPECT_EQ(budget.failure().sqlstate, "57014");
}

// Units that each take milliseconds, after many quick ones, still have the clock read
// within a few hundred of them; after a costly unit it is read at the next tick.
TEST(StatementBudget, SlowUnitsAfterQuickOnesAreStoppedSoonAfterTheDeadline) {
    for (const bool costly : {false, true}) {
        auto session = std::make_shared<SessionControl>();
        session->statement_timeout_ms = 300;
        StatementBudget budget;
        const auto armed = std::chrono::steady_clock::now();
        budget.arm(0, 0, session);
        for (int i = 0; i < 100'000; ++i) ASSERT_TRUE(budget.tick().ok());
        Status within = ok_status();
        int slow = 0;
        while (within.ok() && slow < 10'000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (costly) budget.after_costly_unit();
            within = budget.tick();
            ++slow;
        }
        ASSERT_FALSE(within.ok());
        EXPECT_EQ(within.error(), "canceling statement due to statement timeout");
        // Past the deadline by at most one round of reads: 256 units, or one after a costly one.
        EXPECT_LT(slow, costly ? 200 : 300) << "costly " << costly;
        EXPECT_GE(std::chrono::steady_clock::now() - armed, std::chrono::milliseconds(300));
    }
}

}  // namespace kivdb::test
