// DateStyle values read as PostgreSQL reads them, and refused with its messages.
#include "core/date_style.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {
namespace {

// Each value read over "ISO, MDY" (or over "SQL, DMY" where it says) to what SHOW then answers,
// or to the refusal's detail.
TEST(DateStyle, ReadsAsPostgres) {
    const DateStyle sql_dmy{DateOutput::SQL, DateOrder::DMY};
    const struct {
        const char* value;
        DateStyle over;
        const char* answer;
    } cases[] = {
        {"ISO, DMY", {}, "ISO, DMY"},
        {"dmy", {}, "ISO, DMY"},
        {"Euro", {}, "ISO, DMY"},
        {"NonEuropean", sql_dmy, "SQL, MDY"},
        {"US", sql_dmy, "SQL, MDY"},
        {"ymd", sql_dmy, "SQL, YMD"},
        {"German", {}, "German, DMY"},
        {"German, YMD", {}, "German, YMD"},
        {"YMD, German", {}, "German, YMD"},
        {"Postgres", sql_dmy, "Postgres, DMY"},
        {"DEFAULT", sql_dmy, "ISO, MDY"},
        {"DMY, DEFAULT", {}, "ISO, DMY"},
        {"", sql_dmy, "SQL, DMY"},
        {" iso , \"DMY\" ", {}, "ISO, DMY"},
        {"foo", {}, "Unrecognized key word: \"foo\"."},
        {"ISO,YMD,DMY", {}, "Conflicting \"datestyle\" specifications."},
        {"ISO, SQL", {}, "Conflicting \"datestyle\" specifications."},
        {"SQL DMY", {}, "List syntax is invalid."},
        {"iso, ,dmy", {}, "List syntax is invalid."},
    };
    for (const auto& c : cases) {
        const Result<DateStyle> read = read_date_style(c.value, c.over);
        const std::string got = read ? date_style_text(*read) : read.error();
        EXPECT_NE(got.find(c.answer), std::string::npos) << c.value << ": " << got;
    }
}

// Every output style is taken with its order; DEFAULT restores the session's own default.
TEST(DateStyle, TakesOutputStylesAndDefault) {
    const DateStyle ymd{DateOutput::ISO, DateOrder::YMD};
    EXPECT_EQ(*checked_date_style("SQL, DMY", {}, {}),
              (DateStyle{DateOutput::SQL, DateOrder::DMY}));
    EXPECT_EQ(*checked_date_style("German", ymd, {}),
              (DateStyle{DateOutput::German, DateOrder::DMY}));
    EXPECT_EQ(*checked_date_style("Postgres", ymd, {}),
              (DateStyle{DateOutput::Postgres, DateOrder::YMD}));
    EXPECT_EQ(*checked_date_style("DEFAULT", {}, ymd), ymd);
    EXPECT_EQ(*checked_date_style("dmy", ymd, {}), (DateStyle{DateOutput::ISO, DateOrder::DMY}));
}

}  // namespace
}  // namespace kivdb::test
