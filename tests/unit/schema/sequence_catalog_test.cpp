// Sequence records: option reading and the arithmetic of NEXTVAL at the 64-bit limits.
#include "schema/sequence_catalog.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kivdb::test {
namespace {

// Follows a sequence from option text to stepping and back to SQL. parse_sequence_options reads
// the options, make_sequence builds a SequenceDef from them, next_sequence_value works out the
// next number, and two writers render the definition and its position. No engine is involved. The
// two limits here feed the cases where adding or subtracting the increment would leave the int64
// range.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Expected values stand in the order start, increment, minimum, maximum, cycle. An unreadable
// number, as in "START WITH X", leaves the default, and a negative increment does not change the
// default limits.
TEST(SequenceOptions, ReadsEachOptionWithItsDefaults) {
    const struct {
        const char* options;
        SequenceOptions expected;
    } cases[] = {
        {"", {1, 1, 1, kMax, false}},
        {"START WITH 10 INCREMENT BY 5", {10, 5, 1, kMax, false}},
        {"START 3 INCREMENT -2", {3, -2, 1, kMax, false}},
        {"MINVALUE -5 MAXVALUE 9 CYCLE", {1, 1, -5, 9, true}},
        {"NO MINVALUE NO MAXVALUE NO CYCLE", {1, 1, 1, kMax, false}},
        {"START WITH X", {1, 1, 1, kMax, false}},
    };
    for (const auto& c : cases) {
        const SequenceOptions o = parse_sequence_options(c.options);
        EXPECT_EQ(o.start, c.expected.start) << c.options;
        EXPECT_EQ(o.increment, c.expected.increment) << c.options;
        EXPECT_EQ(o.min_value, c.expected.min_value) << c.options;
        EXPECT_EQ(o.max_value, c.expected.max_value) << c.options;
        EXPECT_EQ(o.cycle, c.expected.cycle) << c.options;
    }
}

// Builds a sequence bounded to -100..100 and placed at `last`. With `called` false, `last` has not
// been handed out yet, so the next value is `last` itself.
SequenceDef at(std::int64_t last, std::int64_t increment, bool cycle, bool called = true) {
    SequenceDef s = make_sequence("s", {1, increment, -100, 100, cycle});
    s.last_value = last;
    s.is_called = called;
    return s;
}

TEST(NextSequenceValue, StopsOrCyclesAtTheLimitsWithoutOverflow) {
    const struct {
        SequenceDef sequence;
        // Zero marks the error, so no case here can expect a real next value of 0.
        std::int64_t expected;  // 0: the limit error
    } cases[] = {
        {at(5, 1, false, false), 5}, {at(5, 1, false), 6},     {at(100, 1, false), 0},
        {at(100, 1, true), -100},    {at(-100, -1, false), 0}, {at(-100, -1, true), 100},
        {at(99, 50, true), -100},
    };
    // From 99 a step of 50 would give 149, past 100, so a cycling sequence restarts at -100. Going
    // down from -100 it restarts at 100.
    for (const auto& c : cases) {
        const Result<std::int64_t> next = next_sequence_value(c.sequence, "s");
        if (c.expected == 0) {
            EXPECT_FALSE(next.ok()) << c.sequence.last_value;
        } else {
            ASSERT_TRUE(next.ok()) << next.error();
            EXPECT_EQ(*next, c.expected);
        }
    }
    SequenceDef top = make_sequence("s", {kMax, kMax, 1, kMax, false});
    // Marked as called so that the next value has to be computed: kMax + kMax does not fit in
    // int64 and must end in the limit error, not wrap round.
    top.is_called = true;
    EXPECT_EQ(next_sequence_value(top, "s").error(),
              "Sequence 's' reached maximum value " + std::to_string(kMax));
    SequenceDef bottom = make_sequence("s", {kMin, kMin, kMin, kMax, true});
    bottom.is_called = true;
    // kMin + kMin falls below int64 as well; a descending cycle then restarts at the maximum.
    EXPECT_EQ(*next_sequence_value(bottom, "s"), kMax);
}

// 10 - 5 gives 5, while kMin - 1 and kMax + 1 do not fit and are held at kMin and kMax.
TEST(SequenceDef, CurrentValueBeforeTheFirstCallIsStartMinusIncrementHeldAtTheLimit) {
    EXPECT_EQ(make_sequence("s", {10, 5, 1, kMax, false}).current_value(), 5);
    EXPECT_EQ(make_sequence("s", {kMin, 1, kMin, kMax, false}).current_value(), kMin);
    EXPECT_EQ(make_sequence("s", {kMax, -1, 1, kMax, false}).current_value(), kMax);
}

TEST(SequenceStatements, CreateAndPositionReadBackTheSameSequence) {
    SequenceDef s = make_sequence("s", {-3, -2, -50, 7, true});
    EXPECT_EQ(sequence_create_statement(s),
              "CREATE SEQUENCE s START WITH -3 INCREMENT BY -2 MINVALUE -50 MAXVALUE 7 CYCLE");
    // The option parser takes only the options, so the "CREATE SEQUENCE s " prefix is cut off
    // first.
    const SequenceOptions back = parse_sequence_options(
        std::string(sequence_create_statement(s)).substr(std::string("CREATE SEQUENCE s ").size()));
    EXPECT_EQ(back.start, -3);
    EXPECT_EQ(back.increment, -2);
    EXPECT_EQ(back.min_value, -50);
    EXPECT_EQ(back.max_value, 7);
    EXPECT_TRUE(back.cycle);
    // The false argument records that -3 is still to be handed out. Once the sequence has been
    // called it is dropped, so the next value steps on from -3.
    EXPECT_EQ(sequence_position_statement(s), "SELECT SETVAL('s', -3, false)");
    s.is_called = true;
    EXPECT_EQ(sequence_position_statement(s), "SELECT SETVAL('s', -3)");
}

TEST(SequenceArgument, DropsQuotesAndRegclass) {
    EXPECT_EQ(sequence_argument_name(" 's' "), "s");
    EXPECT_EQ(sequence_argument_name("'s'::REGCLASS"), "s");
    EXPECT_EQ(sequence_argument_name("CAST('s' AS regclass)"), "s");
    EXPECT_EQ(sequence_argument_name("\"S\""), "S");
    // Dots, digits, underscores and dollar signs are accepted. A quote is refused; the name is
    // written between quotes in the SETVAL text, where it would end the literal early.
    EXPECT_TRUE(is_valid_sequence_name("public.s_1$"));
    EXPECT_FALSE(is_valid_sequence_name("a'b"));
    EXPECT_FALSE(is_valid_sequence_name(""));
}

}  // namespace
}  // namespace kivdb::test
