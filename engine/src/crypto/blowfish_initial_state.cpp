// Pi's hexadecimal fraction by Machin's formula, pi = 16 atan(1/5) - 4 atan(1/239), summed in
// fixed point with a few guard words that absorb the truncation of every division.
#include "crypto/blowfish_initial_state.h"

#include <vector>

namespace kivdb {
namespace {

constexpr std::size_t kGuardWords = 2;
// Word 0 is the integer part; the fraction follows, most significant word first.
constexpr std::size_t kWords = 1 + kBlowfishStateWords + kGuardWords;

using Fixed = std::vector<std::uint32_t>;

void divide(Fixed& a, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::uint32_t& word : a) {
        const std::uint64_t current = (remainder << 32) | word;
        word = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
}

void add(Fixed& acc, const Fixed& x, bool subtract) {
    std::int64_t carry = 0;
    for (std::size_t i = kWords; i-- > 0;) {
        std::int64_t sum = static_cast<std::int64_t>(acc[i]) + carry +
                           (subtract ? -static_cast<std::int64_t>(x[i]) : x[i]);
        carry = 0;
        if (sum < 0) {
            sum += std::int64_t{1} << 32;
            carry = -1;
        } else if (sum >= (std::int64_t{1} << 32)) {
            sum -= std::int64_t{1} << 32;
            carry = 1;
        }
        acc[i] = static_cast<std::uint32_t>(sum);
    }
}

bool is_zero(const Fixed& a) {
    for (const std::uint32_t word : a) {
        if (word != 0) return false;
    }
    return true;
}

// acc += sign * factor * atan(1/x), by the alternating series of odd powers of 1/x.
void add_arctan(Fixed& acc, std::uint32_t factor, std::uint32_t x, bool negative) {
    Fixed power(kWords, 0);
    power[0] = factor;
    divide(power, x);
    const std::uint32_t x_squared = x * x;
    for (std::uint32_t k = 0; !is_zero(power); ++k) {
        Fixed term = power;
        divide(term, 2 * k + 1);
        add(acc, term, negative != (k % 2 == 1));
        divide(power, x_squared);
    }
}

BlowfishStateWords compute_state() {
    Fixed pi(kWords, 0);
    add_arctan(pi, 16, 5, false);
    add_arctan(pi, 4, 239, true);
    BlowfishStateWords words{};
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = pi[1 + i];
    return words;
}

}  // namespace

const BlowfishStateWords& blowfish_initial_state() {
    static const BlowfishStateWords state = compute_state();
    return state;
}

}  // namespace kivdb
