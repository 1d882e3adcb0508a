// The first step of reading a date or time text as PostgreSQL reads it: cutting it into fields
// (numbers, dates, times, zones, words), and the words those fields may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb::datetime {

// The most fields a text may hold.
inline constexpr std::size_t kMaxFields = 25;

// What a field looks like: a run of digits ("20240229", "12.5"), a word ("feb"), a date
// ("2024-02-29", "29-feb-2024", "europe/paris"), a time ("10:30:00.5"), a signed number
// ("+05:30") or a signed word ("-infinity").
enum class FieldType : std::uint8_t { Number, String, Date, Time, Zone, Special };

struct Field {
    std::string text;
    FieldType type = FieldType::Number;
};

// The C locale's classes, which PostgreSQL's reader uses: bytes past ASCII are none of them.
bool is_alnum(char c);
bool is_one_of(char c, std::string_view set);

// What a word of the text is.
enum class Word : std::uint8_t {
    Reserved,
    Month,
    Ignore,
    Meridian,
    Era,
    Units,
    Weekday,
    IsoTime,
    Dst
};
enum Reserved : int { kEarly, kLate, kEpoch, kNow, kToday, kTomorrow, kYesterday, kZulu };
// The labels of "y2001m02d04" and "J2451545", and the "t" before a run-together time.
enum Label : int { kNoLabel, kYear, kMonth, kDay, kHour, kMinute, kSecond, kJulian, kTime, kOther };
enum Meridian : int { k24Hour, kAm, kPm };

struct Token {
    std::string_view name;
    Word word;
    int value;
};

// The word `lowered` is, or null.
const Token* find_token(std::string_view lowered);

// Cuts `s` into fields as PostgreSQL does. Its work buffer holds `room` bytes, each field's
// terminator included; a text whose fields do not fit, with more than kMaxFields fields, or
// with a byte no field may hold is refused (an empty error).
Result<std::vector<Field>> cut_fields(std::string_view s, std::size_t room);

}  // namespace kivdb::datetime
