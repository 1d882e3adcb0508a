// DBMS_RANDOM.VALUE and DBMS_RANDOM.STRING. Each call seeds its own generator from the
// operating system's entropy source; nothing is kept between calls.
#include "crypto/random.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "core/text_util.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// xoshiro256**: fast, and seeded from /dev/urandom so no two calls share a sequence.
class Generator {
  public:
    // Yields nullopt when fill_random fails, so a caller has to test the result before drawing
    // from it.
    static std::optional<Generator> seeded() {
        std::array<std::uint8_t, 32> bytes{};
        if (!fill_random(bytes)) return std::nullopt;
        Generator g;
        for (std::size_t i = 0; i < 4; ++i) {
            // Shifting left before each OR puts the first of every eight bytes in the word's top
            // bits.
            for (std::size_t k = 0; k < 8; ++k) g.s_[i] = (g.s_[i] << 8) | bytes[i * 8 + k];
        }
        // With all four words zero, the shifts and XORs in next() would keep them zero and return
        // 0 forever, so one bit is set.
        if ((g.s_[0] | g.s_[1] | g.s_[2] | g.s_[3]) == 0) g.s_[0] = 1;
        return g;
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        // Taken before s_[1] changes below. The XORs depend on their order too, as later ones read
        // words that earlier ones have updated.
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Uniform in [0, n) without modulo bias.
    std::uint64_t below(std::uint64_t n) {
        // The largest multiple of n that fits; n must not be 0. For n = 26 the remainder is 15, so
        // the top 16 values are drawn again and each result stays equally likely.
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
        std::uint64_t x = next();
        while (x >= limit) x = next();
        return x % n;
    }

  private:
    // k must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined; next() passes
    // 7 and 45.
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> s_{};
};

std::string no_entropy() { return make_error_text("could not generate random values"); }

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// DBMS_RANDOM.VALUE in [0, 1); DBMS_RANDOM.VALUE(low, high) in [low, high).
std::string fn_value(const CallArgs& a) {
    auto g = Generator::seeded();
    if (!g) return no_entropy();
    if (a.count() < 2) return fixed(g->unit(), 6);
    auto low = fn::float_arg(a, 0);
    if (!low) return low.error();
    auto high = fn::float_arg(a, 1);
    if (!high) return high.error();
    // With low 10, high 20 and a unit draw of 0.25 this gives 12.50.
    return fixed(*low + g->unit() * (*high - *low), 2);
}

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kAlphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// DBMS_RANDOM.STRING(option, length): 'U' upper-case letters, 'L' lower-case, anything
// else letters and digits.
std::string fn_string(const CallArgs& a) {
    const std::string option = to_upper_ascii(trim(a.value(0)));
    auto length = fn::int_arg(a, 1);
    if (!length) return length.error();
    // Zero or negative lengths give an empty string, and the cast to unsigned below relies on them
    // being gone.
    if (*length <= 0) return {};
    // Checked before the string is allocated, so an oversized length costs no memory.
    if (static_cast<std::uint64_t>(*length) > fn::kMaxResultBytes) return fn::too_large_error();
    const std::string_view alphabet = option == "U"   ? kUpper
                                      : option == "L" ? kLower
                                                      : kAlphanumeric;
    auto g = Generator::seeded();
    if (!g) return no_entropy();
    std::string out(static_cast<std::size_t>(*length), ' ');
    for (char& c : out) c = alphabet[g->below(alphabet.size())];
    return out;
}

constexpr std::uint8_t kRandom = kFnVolatile;

// Both VALUE rows share fn_value, which tells the forms apart by argument count.
constexpr FunctionDef kRows[] = {
    {"DBMS_RANDOM.VALUE", 0, 0, kRandom, FunctionForm::Bare, &fn_value},
    {"DBMS_RANDOM.VALUE", 0, 2, kRandom | kFnStrict, FunctionForm::Call, &fn_value},
    {"DBMS_RANDOM.STRING", 2, 2, kRandom | kFnStrict, FunctionForm::Call, &fn_string},
};

}  // namespace

std::span<const FunctionDef> random_functions() { return kRows; }

}  // namespace kivdb
