// PostgreSQL's binary transfer formats: parameters in, result cells out.
#include "pg/binary_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/array_types.h"
#include "core/date_codec.h"
#include "core/interval_input.h"
#include "core/number_text.h"
#include "core/text_encoding.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/zoned_time.h"
#include "pg/backend_messages.h"
#include "pg/binary_array.h"

namespace qorkiv {

namespace {

namespace oid {
// These are PostgreSQL's fixed numbers for its built-in types. 0 stands for a parameter without a
// declared type, which is_text_oid treats as text.
constexpr std::int32_t kUnspecified = 0;
constexpr std::int32_t kBool = 16;
constexpr std::int32_t kBytea = 17;
constexpr std::int32_t kChar = 18;
constexpr std::int32_t kName = 19;
constexpr std::int32_t kInt8 = 20;
constexpr std::int32_t kInt2 = 21;
constexpr std::int32_t kInt4 = 23;
constexpr std::int32_t kText = 25;
constexpr std::int32_t kOid = 26;
constexpr std::int32_t kJson = 114;
constexpr std::int32_t kFloat4 = 700;
constexpr std::int32_t kFloat8 = 701;
constexpr std::int32_t kUnknown = 705;
constexpr std::int32_t kBpchar = 1042;
constexpr std::int32_t kVarchar = 1043;
constexpr std::int32_t kDate = 1082;
constexpr std::int32_t kTime = 1083;
constexpr std::int32_t kTimestamp = 1114;
constexpr std::int32_t kTimestampTz = 1184;
constexpr std::int32_t kInterval = 1186;
constexpr std::int32_t kTimeTz = 1266;
constexpr std::int32_t kNumeric = 1700;
constexpr std::int32_t kUuid = 2950;
constexpr std::int32_t kJsonb = 3802;
}  // namespace oid

// NaN and the infinities are values of the sign word itself, so they need no digits.
constexpr std::uint16_t kNumericPositive = 0x0000;
constexpr std::uint16_t kNumericNegative = 0x4000;
constexpr std::uint16_t kNumericNan = 0xC000;
constexpr std::uint16_t kNumericPlusInfinity = 0xD000;
constexpr std::uint16_t kNumericMinusInfinity = 0xF000;
// Each wire digit is a group of four decimal digits, 0 to 9999.
constexpr std::int32_t kNumericBase = 10000;
// jsonb's binary form: this version byte, then the text.
constexpr char kJsonbVersion = 1;
// 16383 digits after the point, the limit applied both to parameters and to result cells.
constexpr std::uint16_t kNumericMaxScale = 0x3FFF;

// Types whose binary form is simply their text. json belongs here, but jsonb does not because of
// its leading version byte.
bool is_text_oid(std::int32_t type) {
    switch (type) {
        case oid::kUnspecified:
        case oid::kChar:
        case oid::kName:
        case oid::kText:
        case oid::kJson:
        case oid::kUnknown:
        case oid::kBpchar:
        case oid::kVarchar:
            return true;
        default:
            return false;
    }
}

// Takes at most 8 bytes, as earlier ones would be shifted out. The result is not sign-extended, so
// callers cast it to the field's own width first: FF FF reads as 65535 and becomes -1 as an Int16.
std::uint64_t read_be(std::string_view bytes) {
    std::uint64_t value = 0;
    for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

kivdb::Error wrong_size(std::int32_t type) {
    return kivdb::Error{"incorrect binary data format for type OID " + std::to_string(type)};
}

// to_chars without a precision gives the shortest text that reads back as the same value of type
// T. A float must therefore stay a float: 0.1f gives "0.1", but widened to double it would give a
// long tail of digits.
template <typename T>
std::string shortest_text(T value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return ec == std::errc() ? std::string(buffer.data(), end) : std::string("0");
}

std::string hex_text(std::string_view bytes) {
    static constexpr std::string_view kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

// Needs exactly 16 bytes, which decode_binary_parameter has checked through fixed_size. The 32 hex
// digits are grouped 8-4-4-4-12.
std::string uuid_text(std::string_view bytes) {
    const std::string hex = hex_text(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// A TIMESTAMPTZ parameter arrives as a UTC instant; its text carries the "+00" that says so.
std::string timestamp_text(std::int64_t micros, bool zoned) {
    // PostgreSQL reserves the two extreme values for the infinities, so they must be caught before
    // the formatter takes them for real instants.
    if (micros == std::numeric_limits<std::int64_t>::max()) return "infinity";
    if (micros == std::numeric_limits<std::int64_t>::min()) return "-infinity";
    return zoned ? kivdb::format_timestamptz(micros) : kivdb::format_timestamp(micros);
}

// PostgreSQL's interval: microseconds (8 bytes), days (4), months (4).
std::string interval_binary_text(std::string_view bytes) {
    kivdb::IntervalParts parts;
    // Each field is cast to its signed width, or a negative one such as -1 day would read as
    // 4294967295.
    parts.micros = static_cast<std::int64_t>(read_be(bytes.substr(0, 8)));
    parts.days = static_cast<std::int32_t>(read_be(bytes.substr(8, 4)));
    parts.months = static_cast<std::int32_t>(read_be(bytes.substr(12, 4)));
    return kivdb::format_interval(parts);
}

// timetz on the wire: Int64 microseconds since midnight, Int32 zone in seconds west of UTC.
std::string zoned_time_binary_text(std::string_view bytes) {
    const auto micros = static_cast<std::int64_t>(read_be(bytes.substr(0, 8)));
    const auto west = static_cast<std::int32_t>(read_be(bytes.substr(8, 4)));
    // The wire counts seconds west and ZonedTime counts them east, hence the sign change: UTC+2
    // arrives as -7200 and becomes 7200. Widening first keeps the lowest Int32 from overflowing
    // when negated.
    return kivdb::format_zoned_time({micros, -std::int64_t{west}});
}

std::string date_text(std::int32_t days) {
    // As with timestamps, the extreme day numbers stand for the infinities.
    if (days == std::numeric_limits<std::int32_t>::max()) return "infinity";
    if (days == std::numeric_limits<std::int32_t>::min()) return "-infinity";
    return kivdb::format_date(days);
}

// NUMERIC on the wire: Int16 ndigits, Int16 weight, UInt16 sign, UInt16 display scale, then
// ndigits base-10000 digits, the first worth 10000^weight.
kivdb::Result<std::string> numeric_text(std::string_view bytes) {
    if (bytes.size() < 8) return wrong_size(oid::kNumeric);
    const auto ndigits = static_cast<std::int16_t>(read_be(bytes.substr(0, 2)));
    const auto weight = static_cast<std::int16_t>(read_be(bytes.substr(2, 2)));
    const auto sign = static_cast<std::uint16_t>(read_be(bytes.substr(4, 2)));
    const auto scale = static_cast<std::uint16_t>(read_be(bytes.substr(6, 2)));
    // The special values return before the digit count is looked at, so whatever follows their
    // header is ignored.
    if (sign == kNumericNan) return std::string("NaN");
    if (sign == kNumericPlusInfinity) return std::string("Infinity");
    if (sign == kNumericMinusInfinity) return std::string("-Infinity");
    // The negative count must be ruled out first, because the cast to size_t would turn it into a
    // huge number. After this the loop below can read its groups without running past the end.
    if (ndigits < 0 || bytes.size() != 8 + 2 * static_cast<std::size_t>(ndigits) ||
        (sign != kNumericPositive && sign != kNumericNegative) || scale > kNumericMaxScale) {
        return wrong_size(oid::kNumeric);
    }
    std::vector<std::int32_t> digits;
    for (std::int16_t i = 0; i < ndigits; ++i) {
        const auto d = static_cast<std::int32_t>(read_be(bytes.substr(8 + 2 * i, 2)));
        // A group above 9999 would print as five digits and shift the whole number.
        if (d >= kNumericBase) return wrong_size(oid::kNumeric);
        digits.push_back(d);
    }
    // Groups outside the sent range count as zero, since the sender may leave out zero groups at
    // either end. Without this, 100000000, sent as the single group 1 with weight 2, would lose
    // its zeros.
    const auto digit_at = [&](std::int64_t index) {
        return index >= 0 && index < ndigits ? digits[static_cast<std::size_t>(index)] : 0;
    };
    std::string text = sign == kNumericNegative ? "-" : "";
    if (weight < 0) {
        text += "0";
    } else {
        // The first group is printed without padding and the later ones with four digits. Groups
        // 1, 2345, 6700 with weight 1 and scale 2 give "1" and "2345", then "67" from the
        // fraction: 12345.67.
        text += std::to_string(digit_at(0));
        for (std::int64_t i = 1; i <= weight; ++i) {
            // Adding 10000 and dropping the leading 1 pads to four digits: 42 becomes 10042, then
            // "0042".
            text += std::to_string(digit_at(i) + kNumericBase).substr(1);
        }
    }
    if (scale == 0) return text;
    std::string fraction;
    // The fraction starts at the group after the units. With a weight below -1 the index starts
    // negative and digit_at supplies the missing zeros: group 1234 with weight -2 and scale 8
    // gives "0000", then "1234", so 0.00001234.
    for (std::int64_t i = std::int64_t{weight} + 1; fraction.size() < scale; ++i) {
        fraction += std::to_string(digit_at(i) + kNumericBase).substr(1);
    }
    // The last group may reach beyond the scale; the excess is cut, not rounded.
    return text + "." + fraction.substr(0, scale);
}

// Text parameters are checked here, so invalid UTF-8 is refused with the helper's message instead
// of entering a statement.
kivdb::Result<std::string> checked_text(std::string_view bytes) {
    if (std::optional<std::string> refused = kivdb::invalid_utf8_message(bytes)) {
        return kivdb::Error{std::move(*refused)};
    }
    return std::string(bytes);
}

// The fixed size of a binary parameter of this type, or 0 for variable-length types.
std::size_t fixed_size(std::int32_t type) {
    // Three callers depend on this table: the parameter length check, binary_output_supported and
    // binary_type_size. A type added here also needs its case in fixed_size_text, which otherwise
    // returns an empty text, and in append_binary_cell, which otherwise sends the cell's raw text.
    switch (type) {
        case oid::kBool:
            return 1;
        case oid::kInt2:
            return 2;
        case oid::kInt4:
        case oid::kOid:
        case oid::kFloat4:
        case oid::kDate:
            return 4;
        case oid::kInt8:
        case oid::kFloat8:
        case oid::kTimestamp:
        case oid::kTimestampTz:
        case oid::kTime:
            return 8;
        case oid::kTimeTz:
            return 12;
        case oid::kUuid:
        case oid::kInterval:
            return 16;
        default:
            return 0;
    }
}

std::string fixed_size_text(std::string_view bytes, std::int32_t type) {
    // These two are wider than 64 bits, so they are split by field before read_be folds the bytes
    // into one integer. The UUID case ignores `raw` for the same reason.
    if (type == oid::kInterval) return interval_binary_text(bytes);
    if (type == oid::kTimeTz) return zoned_time_binary_text(bytes);
    const std::uint64_t raw = read_be(bytes);
    switch (type) {
        case oid::kBool:
            return std::string(raw != 0 ? "true" : "false");
        case oid::kInt2:
            return std::to_string(static_cast<std::int16_t>(raw));
        case oid::kInt4:
            return std::to_string(static_cast<std::int32_t>(raw));
        case oid::kOid:
            // OIDs are unsigned, so FF FF FF FF is 4294967295 here and -1 only for int4.
            return std::to_string(static_cast<std::uint32_t>(raw));
        case oid::kInt8:
            return std::to_string(static_cast<std::int64_t>(raw));
        case oid::kFloat4:
            // The bits are reinterpreted, not converted; a numeric cast would turn the pattern
            // into a large whole number.
            return shortest_text(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
        case oid::kFloat8:
            return shortest_text(std::bit_cast<double>(raw));
        case oid::kDate:
            return date_text(static_cast<std::int32_t>(raw));
        case oid::kTimestamp:
            return timestamp_text(static_cast<std::int64_t>(raw), false);
        case oid::kTimestampTz:
            return timestamp_text(static_cast<std::int64_t>(raw), true);
        case oid::kTime:
            return kivdb::format_time_of_day(static_cast<std::int64_t>(raw));
        case oid::kUuid:
            return uuid_text(bytes);
        default:
            return {};
    }
}

// --- result cells ---

void append_be(std::string& out, std::uint64_t value, std::size_t bytes) {
    // The unsigned index is tested before it is decremented, so the loop ends after byte 0. Only
    // the low `bytes` bytes are written, which for a negative number is its two's complement form
    // at that width.
    for (std::size_t i = bytes; i-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::int64_t cell_integer(std::string_view cell, std::int64_t low, std::int64_t high) {
    std::int64_t value = 0;
    // The exact parse comes first because a double cannot hold all large int8 values. Other
    // numbers are rounded, halves away from zero, so "2.5" gives 3, and text that is no number
    // gives 0.
    if (const auto exact = kivdb::parse_int64_literal(cell)) {
        value = *exact;
    } else if (const auto real = kivdb::parse_float_literal(cell); real && std::isfinite(*real)) {
        // Casting a double outside the int64 range is undefined behaviour, so the value is clamped
        // before the cast and not only after it.
        value = static_cast<std::int64_t>(std::clamp(std::round(*real), -9.2e18, 9.2e18));
    }
    // Values out of range stick to the nearest limit: "70000" sent as int2 becomes 32767.
    return std::clamp(value, low, high);
}

template <typename T>
void append_integer_cell(std::string& out, std::string_view cell) {
    // The limits of T are widened to int64, so with uint32_t an OID cell keeps its full range up
    // to 4294967295 and a negative one becomes 0.
    const std::int64_t value =
        cell_integer(cell, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    append_int32(out, static_cast<std::int32_t>(sizeof(T)));
    append_be(out, static_cast<std::uint64_t>(value), sizeof(T));
}

void append_timestamp_cell(std::string& out, std::string_view cell, bool zoned) {
    std::int64_t micros = 0;
    // Mirrors timestamp_text: the infinities are the extreme values and are not passed to the
    // parsers.
    if (cell == "infinity" || cell == "-infinity") {
        micros = cell == "infinity" ? std::numeric_limits<std::int64_t>::max()
                                    : std::numeric_limits<std::int64_t>::min();
    } else {
        micros = zoned ? kivdb::parse_timestamptz(cell) : kivdb::parse_timestamp(cell);
    }
    append_int32(out, 8);
    append_be(out, static_cast<std::uint64_t>(micros), 8);
}

void append_zoned_time_cell(std::string& out, std::string_view cell) {
    const kivdb::ZonedTime value = kivdb::stored_zoned_time(cell);
    append_int32(out, 12);
    append_be(out, static_cast<std::uint64_t>(value.micros), 8);
    // The offset is turned back into seconds west: 7200 becomes -7200, whose low four bytes are FF
    // FF E3 E0.
    append_be(out, static_cast<std::uint64_t>(-value.offset), 4);
}

void append_interval_cell(std::string& out, std::string_view cell) {
    const kivdb::IntervalParts parts = kivdb::parse_interval(cell);
    // Microseconds, days and months stay separate fields in the order interval_binary_text reads
    // them; none is converted into another.
    append_int32(out, 16);
    append_be(out, static_cast<std::uint64_t>(parts.micros), 8);
    append_be(out, static_cast<std::uint64_t>(parts.days), 4);
    append_be(out, static_cast<std::uint64_t>(parts.months), 4);
}

void append_numeric_words(std::string& out, std::uint16_t sign, std::int16_t weight,
                          std::uint16_t scale, const std::vector<std::int16_t>& digits) {
    // Four 2-byte header words, then 2 bytes per group.
    append_int32(out, static_cast<std::int32_t>(8 + 2 * digits.size()));
    append_int16(out, static_cast<std::int16_t>(digits.size()));
    append_int16(out, weight);
    append_int16(out, static_cast<std::int16_t>(sign));
    append_int16(out, static_cast<std::int16_t>(scale));
    for (std::int16_t d : digits) append_int16(out, d);
}

// True for an empty text, which lets ".5" and "5." through; append_numeric_cell separately refuses
// a number with no digits on either side.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!kivdb::is_ascii_digit(c)) return false;
    }
    return true;
}

// A decimal text "[-+]digits[.digits]" as base-10000 groups; anything else is NaN (or an
// infinity spelt as PostgreSQL spells it).
void append_numeric_cell(std::string& out, std::string_view cell) {
    if (cell == "Infinity" || cell == "-Infinity") {
        append_numeric_words(out, cell[0] == '-' ? kNumericMinusInfinity : kNumericPlusInfinity, 0,
                             0, {});
        return;
    }
    std::string_view body = cell;
    const bool negative = body.starts_with('-');
    if (negative || body.starts_with('+')) body.remove_prefix(1);
    const std::size_t point = body.find('.');
    // Without a point, `point` is npos and this takes the whole text.
    std::string_view whole = body.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : body.substr(point + 1);
    // Exponents fail the digit test too, so "1e5" is sent as NaN, as is any text that is no plain
    // decimal.
    if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction) ||
        fraction.size() > kNumericMaxScale) {
        append_numeric_words(out, kNumericNan, 0, 0, {});
        return;
    }
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    // Zeros are added on the left until the point falls on a group boundary. "12345.67" gets
    // three, giving "00012345" and weight 8 / 4 - 1 = 1. The fraction is then filled on the right
    // to "000123456700", which splits into 1, 2345 and 6700.
    const std::size_t lead = (4 - whole.size() % 4) % 4;
    std::string padded = std::string(lead, '0') + std::string(whole);
    // With no whole digits left this is -1, the weight of the first group after the point.
    const auto weight = static_cast<std::int64_t>(padded.size() / 4) - 1;
    padded += fraction;
    padded.append((4 - padded.size() % 4) % 4, '0');
    std::vector<std::int16_t> digits;
    for (std::size_t i = 0; i < padded.size(); i += 4) {
        std::int16_t group = 0;
        for (std::size_t j = i; j < i + 4; ++j) {
            group = static_cast<std::int16_t>(group * 10 + (padded[j] - '0'));
        }
        digits.push_back(group);
    }
    std::int64_t first_weight = weight;
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == 0) {
        // Each leading zero group dropped lowers the weight by one. "0.00001234" splits into 0 and
        // 1234 with weight -1, and leaves 1234 with weight -2.
        ++first;
        --first_weight;
    }
    // Trailing zero groups are dropped without touching the weight: "100000000" becomes the single
    // group 1 with weight 2. The scale still tells the reader how many decimals to show.
    std::size_t last = digits.size();
    while (last > first && digits[last - 1] == 0) --last;
    const std::vector<std::int16_t> kept(digits.begin() + static_cast<std::ptrdiff_t>(first),
                                         digits.begin() + static_cast<std::ptrdiff_t>(last));
    // Zero has no groups, weight 0 and a positive sign, so "-0.00" loses its minus but keeps its
    // scale of 2.
    const bool zero = kept.empty();
    append_numeric_words(out, negative && !zero ? kNumericNegative : kNumericPositive,
                         zero ? 0 : static_cast<std::int16_t>(first_weight),
                         static_cast<std::uint16_t>(fraction.size()), kept);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pairs of hex digits, skipping any other byte (the dashes of a UUID); nullopt on an odd count.
std::optional<std::string> hex_bytes(std::string_view text) {
    std::string bytes;
    // Holds the first digit of a pair until the second arrives; -1 means that none is waiting.
    int high = -1;
    for (char c : text) {
        const int v = hex_value(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

void append_uuid_cell(std::string& out, std::string_view cell) {
    std::string bytes = hex_bytes(cell).value_or("");
    // The cell must be 16 bytes whatever the text held, so short input is filled with zeros and
    // long input is cut. An odd number of hex digits gives all zeros.
    bytes.resize(16, '\0');
    append_int32(out, 16);
    out += bytes;
}

void append_bytes_cell(std::string& out, std::string_view bytes) {
    append_int32(out, static_cast<std::int32_t>(bytes.size()));
    out.append(bytes);
}

}  // namespace

kivdb::Result<std::string> decode_binary_parameter(std::string_view bytes, std::int32_t type) {
    if (is_text_oid(type)) return checked_text(bytes);
    if (const std::size_t size = fixed_size(type); size != 0) {
        // fixed_size_text and its helpers slice at fixed offsets without checking, so a wrong
        // length has to stop here.
        if (bytes.size() != size) return wrong_size(type);
        return fixed_size_text(bytes, type);
    }
    switch (type) {
        case oid::kNumeric:
            return numeric_text(bytes);
        case oid::kBytea:
            // The hex text form of bytea, which append_binary_cell reads back for result cells.
            return "\\x" + hex_text(bytes);
        case oid::kJsonb:
            // The empty test must come first, as front() on an empty view is undefined.
            if (bytes.empty() || bytes.front() != kJsonbVersion) {
                return kivdb::Error{"unsupported jsonb version number"};
            }
            return checked_text(bytes.substr(1));
        default:
            // Arrays come back to this function for each element through decode_binary_array.
            if (kivdb::array_element_oid(type) != 0) return decode_binary_array(bytes, type);
            return kivdb::Error{"binary format is not supported for parameter type OID " +
                                std::to_string(type)};
    }
}

bool binary_output_supported(std::int32_t type) {
    // An array can go out in binary exactly when its element type can, because its elements are
    // written by append_binary_cell.
    if (const std::int32_t element = kivdb::array_element_oid(type); element != 0) {
        return binary_output_supported(element);
    }
    return is_text_oid(type) || fixed_size(type) != 0 || type == oid::kNumeric ||
           type == oid::kBytea || type == oid::kJsonb;
}

std::int16_t binary_type_size(std::int32_t type) {
    const std::size_t size = fixed_size(type);
    return size == 0 ? std::int16_t{-1} : static_cast<std::int16_t>(size);
}

// Writes the length word and the value. The caller must have handled NULL, as append_data_row and
// append_binary_array_cell do, since the marker would be encoded as data here. There is no error
// path: text that cannot be read as a number still gives a value of the announced size, such as 0
// for an integer or a float.
void append_binary_cell(std::string& out, std::string_view cell, std::int32_t type) {
    switch (type) {
        case oid::kBool:
            append_int32(out, 1);
            // Just these three spellings are true; any other text is sent as false.
            out.push_back(cell == "t" || cell == "true" || cell == "1" ? 1 : 0);
            return;
        case oid::kInt2:
            return append_integer_cell<std::int16_t>(out, cell);
        case oid::kInt4:
            return append_integer_cell<std::int32_t>(out, cell);
        case oid::kOid:
            return append_integer_cell<std::uint32_t>(out, cell);
        case oid::kInt8:
            return append_integer_cell<std::int64_t>(out, cell);
        case oid::kFloat4: {
            // The text is parsed as a double and then narrowed, so the four bytes carry float
            // precision only.
            const auto f = static_cast<float>(kivdb::parse_float_literal(cell).value_or(0.0));
            append_int32(out, 4);
            append_be(out, std::bit_cast<std::uint32_t>(f), 4);
            return;
        }
        case oid::kFloat8:
            append_int32(out, 8);
            append_be(out,
                      std::bit_cast<std::uint64_t>(kivdb::parse_float_literal(cell).value_or(0.0)),
                      8);
            return;
        case oid::kDate:
            append_int32(out, 4);
            append_be(out, static_cast<std::uint64_t>(kivdb::parse_date(cell)), 4);
            return;
        case oid::kTimestamp:
            return append_timestamp_cell(out, cell, false);
        case oid::kTimestampTz:
            return append_timestamp_cell(out, cell, true);
        case oid::kTime: {
            const kivdb::Result<std::int64_t> micros = kivdb::parse_time_of_day(cell);
            append_int32(out, 8);
            // A time that cannot be parsed is sent as midnight.
            append_be(out, static_cast<std::uint64_t>(micros ? *micros : 0), 8);
            return;
        }
        case oid::kTimeTz:
            return append_zoned_time_cell(out, cell);
        case oid::kInterval:
            return append_interval_cell(out, cell);
        case oid::kNumeric:
            return append_numeric_cell(out, cell);
        case oid::kUuid:
            return append_uuid_cell(out, cell);
        case oid::kBytea:
            // "\x4142" is sent as the two bytes 41 42. An odd number of hex digits falls through,
            // and the cell's text goes out as it stands.
            if (cell.starts_with("\\x")) {
                if (const auto bytes = hex_bytes(cell.substr(2)))
                    return append_bytes_cell(out, *bytes);
            }
            return append_bytes_cell(out, cell);
        case oid::kJsonb:
            // The extra byte is the version number that decode_binary_parameter also expects in
            // front of the text.
            append_int32(out, static_cast<std::int32_t>(cell.size() + 1));
            out.push_back(kJsonbVersion);
            out.append(cell);
            return;
        default:
            if (kivdb::array_element_oid(type) != 0) {
                return append_binary_array_cell(out, cell, type);
            }
            // Text types end here, as their binary form is the text itself, and so does any type
            // without a case above.
            return append_bytes_cell(out, cell);
    }
}

}  // namespace qorkiv
