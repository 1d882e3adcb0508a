// idle_in_transaction_session_timeout: the SET, RESET and SHOW forms a session answers itself,
// the values they take or refuse, and how SHOW gives them.
#include "pg/idle_timeout.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/duration_setting.h"

namespace qorkiv {

TEST(IdleTimeout, SetResetAndShowForms) {
    // A number without a unit counts as milliseconds. 2147483648 is one more than a signed 32-bit
    // integer holds and is refused, as is -1, while 0 is accepted. The name must match whole, so
    // the variant ending in _x is not answered, nor is a SELECT that merely quotes the statement.
    const struct {
        const char* sql;
        bool answered;
        bool ok;
        std::uint64_t after;  // the session's timeout after the statement (it was 7)
    } cases[] = {
        {"SET idle_in_transaction_session_timeout = 5000", true, true, 5000},
        {"set IDLE_IN_TRANSACTION_SESSION_TIMEOUT to '30s';", true, true, 30000},
        {"SET SESSION idle_in_transaction_session_timeout = '2min'", true, true, 120000},
        {"SET idle_in_transaction_session_timeout = '250 ms'", true, true, 250},
        {"SET idle_in_transaction_session_timeout = 0", true, true, 0},
        {"SET idle_in_transaction_session_timeout = DEFAULT", true, true, 3},
        {"RESET idle_in_transaction_session_timeout", true, true, 3},
        {"SET idle_in_transaction_session_timeout = 'soon'", true, false, 7},
        {"SET idle_in_transaction_session_timeout = -1", true, false, 7},
        {"SET idle_in_transaction_session_timeout = '5 weeks'", true, false, 7},
        {"SET idle_in_transaction_session_timeout = 2147483648", true, false, 7},
        {"SET idle_in_transaction_session_timeout_x = 5", false, true, 7},
        {"SET statement_timeout = 5", false, true, 7},
        {"SELECT 'SET idle_in_transaction_session_timeout = 5'", false, true, 7},
    };
    for (const auto& c : cases) {
        // Starts at 7 with a default of 3, two values no case sets directly, so an untouched
        // timeout, a reset one and a newly set one can be told apart.
        std::uint64_t timeout = 7;
        const auto answer = answer_idle_timeout(c.sql, timeout, 3);
        EXPECT_EQ(answer.has_value(), c.answered) << c.sql;
        // A statement that is not this setting's gives no answer at all, and its ok column goes
        // unread. A bad value does give an answer, one that carries an error.
        if (answer) {
            EXPECT_EQ(answer->ok, c.ok) << c.sql;
            if (!answer->ok) {
                EXPECT_EQ(answer->sqlstate, "22023") << c.sql;
            }
        }
        // Checked for refused and unanswered statements too: both must leave the timeout as it
        // was.
        EXPECT_EQ(timeout, c.after) << c.sql;
    }
    std::uint64_t timeout = 90000;
    const auto shown = answer_idle_timeout("show idle_in_transaction_session_timeout", timeout, 0);
    ASSERT_TRUE(shown && shown->ok);
    ASSERT_EQ(shown->rows.size(), 1U);
    // 90000 ms is one and a half minutes, not a whole number of them, so the text falls back to
    // seconds.
    EXPECT_EQ(shown->rows[0][0], "90s");
}

TEST(IdleTimeout, ShowGivesTheLargestWholeUnit) {
    // The unit chosen is the largest that divides the value evenly: 61000 is no whole minute and
    // stays 61s, and 1500 is no whole second and stays in milliseconds. Zero is given without a
    // unit.
    const struct {
        std::uint64_t ms;
        const char* text;
    } cases[] = {{0, "0"},        {1500, "1500ms"}, {60000, "1min"},
                 {7200000, "2h"}, {86400000, "1d"}, {61000, "61s"}};
    for (const auto& c : cases) EXPECT_EQ(kivdb::duration_text(c.ms), c.text) << c.ms;
}

}  // namespace qorkiv
