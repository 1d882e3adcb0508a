// Exact decimal rounding of number texts for ROUND, TRUNC, CEIL and FLOOR: the digits of the
// text are rounded as written, so ROUND(2.675, 2) is 2.68 and huge values keep every digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb::fn {

enum class RoundMode : std::uint8_t { HalfAwayFromZero, TowardZero, Down, Up };

// The most decimals a rounding may ask for; more would only build huge texts of zeros.
inline constexpr std::int32_t kMaxRoundPlaces = 1000;

// A number text in positional decimal form: "-12.50", "1500" (an exponent form is written
// out positionally). Nothing for texts that do not read as a finite number.
std::optional<std::string> positional_decimal(std::string_view number);

// `number` rounded to `places` decimals (negative: to tens, hundreds ...), written with
// exactly max(places, 0) decimals. `number` must be a positional decimal text.
std::string round_decimal(std::string_view number, std::int32_t places, RoundMode mode);

// -1, 0 or 1 by the sign of a positional decimal text.
int decimal_sign(std::string_view number);

}  // namespace kivdb::fn
