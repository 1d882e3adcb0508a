// DateStyle: the order in which ambiguous day, month and year numbers are read ("04/03/2024"),
// and the style dates are written in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

enum class DateOrder : std::uint8_t { MDY, DMY, YMD };
enum class DateOutput : std::uint8_t { ISO, SQL, Postgres, German };

struct DateStyle {
    DateOutput output = DateOutput::ISO;
    DateOrder order = DateOrder::MDY;
    bool operator==(const DateStyle&) const = default;
};

// As SHOW DateStyle answers it: "ISO, MDY", "SQL, DMY", "German, DMY".
std::string date_style_text(DateStyle style);
// The order's own word: "MDY", "DMY" or "YMD".
std::string_view date_order_word(DateOrder order);
// An order's word as date_order_word writes it, in any letter case.
std::optional<DateOrder> date_order_of_word(std::string_view word);

// A SET DateStyle value read over `current` as PostgreSQL reads it: a comma-separated list of
// an output style (ISO, SQL, Postgres, German: which also means DMY unless an order is named),
// an order (MDY / US / NONEURO…, DMY / EURO…, YMD) and DEFAULT; what the list leaves out keeps
// its current value. Refused with PostgreSQL's message and detail (22023).
Result<DateStyle> read_date_style(std::string_view value, DateStyle current);

// A session's DateStyle: the value in effect, the one of the last transaction end (to which a
// rollback returns) and a SET LOCAL's value until the transaction ends.
struct SessionDateStyle {
    DateStyle style;
    DateStyle committed;
    std::optional<DateStyle> local;
    DateStyle
        default_style;  // what RESET and DEFAULT restore: the start-up packet's, else ISO, MDY
    std::string reported = "ISO, MDY";  // last sent to the client in a ParameterStatus message

    DateStyle effective() const { return local ? *local : style; }
    void set(DateStyle next, bool transaction_local);
    void end_transaction(bool committed_it);
};

// read_date_style, with DEFAULT alone meaning `default_style`.
Result<DateStyle> checked_date_style(std::string_view value, DateStyle current,
                                     DateStyle default_style);

// The bound session's DateStyle, else ISO, MDY.
DateStyle session_date_style();

// SET DateStyle and set_config('DateStyle', …): the bound session's DateStyle becomes `value`
// read by checked_date_style, for the rest of the transaction when `transaction_local`. Answers
// the new value as SHOW does; nothing changes when it is refused.
Result<std::string> set_session_date_style(std::string_view value, bool transaction_local);

}  // namespace kivdb
