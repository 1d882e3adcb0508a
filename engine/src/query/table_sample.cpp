// TABLESAMPLE: reading the clause and keeping the sampled rows of a loaded relation.
#include "query/table_sample.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <span>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "crypto/random.h"
#include "expr/eval_expr.h"
#include "expr/value_text.h"
#include "query/relation.h"

namespace kivdb {

namespace {

// SYSTEM keeps or drops this many neighbouring rows together, about a page of narrow rows.
constexpr std::size_t kRowsPerBlock = 128;

// Chooses which number is hashed for a row: its own position, or that of the run of kRowsPerBlock
// rows it falls in.
enum class SampleUnit : std::uint8_t { Row, Block };

struct SampleMethod {
    std::string_view name;
    SampleUnit unit;
};

// The lookup in sample_rows compares these names exactly with the lowered method name, so a new
// entry must be spelled in lower case.
constexpr std::array<SampleMethod, 2> kMethods = {{
    {"bernoulli", SampleUnit::Row},
    {"system", SampleUnit::Block},
}};

// The reported word ends at white space or an opening parenthesis, so "foo(1)" is reported as
// "foo".
Error syntax_error_near(std::string_view rest) {
    const std::string_view word = rest.substr(0, rest.find_first_of(" \t\r\n("));
    if (word.empty()) return Error{"syntax error at end of input"};
    return Error{"syntax error at or near \"" + std::string(word) + "\""};
}

// "(inner) rest": the inner text, and `text` moved past the closing parenthesis.
std::optional<std::string> take_parenthesised(std::string_view& text) {
    // On failure the caller's text has been trimmed but not moved past anything, so an error built
    // from it names the word found where the parenthesis was expected.
    text = trim(text);
    if (text.empty() || text.front() != '(') return std::nullopt;
    const auto close = find_matching_paren(text);
    if (!close) return std::nullopt;
    // For "(10) REPEATABLE (5)" the closing parenthesis is at 3, so the inner text is the two
    // characters from 1, "10", and the text left is "REPEATABLE (5)".
    std::string inner(trim(text.substr(1, *close - 1)));
    text = trim(text.substr(*close + 1));
    return inner;
}

// A sampling argument's value as a number, as PostgreSQL reads it as real or double precision.
Result<std::optional<double>> number_argument(Engine& engine, std::string_view text,
                                              std::string_view type) {
    // Evaluated with no row values and an empty table definition, so the argument has no column of
    // the sampled table to read. The result comes back as text, in which errors and NULL have to
    // be recognised before it is parsed.
    const std::string value = eval_expr(text, {}, TableDef{}, &engine);
    if (is_error_text(value)) return Error{error_message_of(value)};
    // NULL is a success holding no number, so that each caller can refuse it in its own words.
    if (is_null_text(value)) return std::optional<double>();
    const std::string_view digits = trim(value);
    double number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text has to be consumed: "10x" parses as 10 but stops at the x, and is refused.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return Error{"invalid input syntax for type " + std::string(type) + ": \"" + value + "\""};
    }
    return std::optional<double>(number);
}

// splitmix64's finaliser: a well-spread 64-bit value of the seed and a row or block number.
std::uint64_t mix(std::uint64_t seed, std::uint64_t index) {
    // Adding one to the index keeps seed 0 with index 0 from entering the steps below as zero,
    // which they would map to zero. The arithmetic is unsigned, so it wraps around harmlessly.
    std::uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

Result<std::uint64_t> sampling_seed(Engine& engine, const TableSample& sample) {
    // Without REPEATABLE each call draws fresh random bits, so repeated reads of the same table
    // generally keep different rows.
    if (!sample.seed) {
        std::array<std::uint8_t, 8> bytes{};
        if (auto s = fill_random(bytes); !s) return Error{s.error()};
        return std::bit_cast<std::uint64_t>(bytes);
    }
    auto seed = number_argument(engine, *sample.seed, "double precision");
    if (!seed) return Error{seed.error()};
    if (!*seed) return Error{"TABLESAMPLE REPEATABLE parameter cannot be null"};
    // The double's bits are the seed, not its integer part, so 1.2 and 1.7 give different samples.
    return std::bit_cast<std::uint64_t>(**seed);
}

}  // namespace

Result<TableSample> parse_table_sample(std::string_view text) {
    text = trim(text);
    std::size_t name_end = 0;
    while (name_end < text.size() && is_word_byte(text[name_end])) ++name_end;
    if (name_end == 0) return syntax_error_near(text);
    TableSample sample;
    sample.method = std::string(text.substr(0, name_end));
    std::string_view rest = text.substr(name_end);
    auto arguments = take_parenthesised(rest);
    if (!arguments) return syntax_error_near(trim(rest));
    sample.arguments = std::move(*arguments);
    // REPEATABLE is optional, but once the word is there a parenthesised, non-empty seed must
    // follow it.
    if (const auto words = match_leading_words(rest, {"REPEATABLE"})) {
        rest = rest.substr(*words);
        auto seed = take_parenthesised(rest);
        if (!seed || seed->empty()) return syntax_error_near(trim(rest));
        sample.seed = std::move(*seed);
    }
    // Both parenthesised parts leave the remaining text trimmed, so anything still here is a stray
    // word after the clause.
    if (!rest.empty()) return syntax_error_near(rest);
    return sample;
}

// Every check comes before the loop that moves rows, so a failure leaves the relation as it was.
Status sample_rows(Engine& engine, const TableSample& sample, Relation& rel) {
    const std::string method = to_lower_ascii(sample.method);
    const SampleMethod* found = nullptr;
    for (const SampleMethod& m : kMethods) {
        if (m.name == method) found = &m;
    }
    if (found == nullptr) return Error{"tablesample method " + method + " does not exist"};
    // Empty parentheses count as no arguments, so the error below says "not 0". The pieces are
    // views into the sample's own text, which outlives them here.
    const auto arguments = sample.arguments.empty() ? std::vector<std::string_view>{}
                                                    : split_top_level_commas(sample.arguments);
    if (arguments.size() != 1) {
        return Error{"tablesample method " + method + " requires 1 argument, not " +
                     std::to_string(arguments.size())};
    }
    auto percent = number_argument(engine, arguments.front(), "real");
    if (!percent) return Error{percent.error()};
    if (!*percent) return Error{"TABLESAMPLE parameter cannot be null"};
    auto seed = sampling_seed(engine, sample);
    if (!seed) return Error{seed.error()};
    // The percentage is narrowed to a float first because the argument is of type real; 25 becomes
    // the fraction 0.25.
    const double fraction = static_cast<float>(**percent) / 100.0;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(fraction >= 0.0 && fraction <= 1.0)) {
        return Error{"sample percentage must be between 0 and 100"};
    }
    // The top 53 bits of the mix, read as a fraction in [0, 1): a unit is kept below `fraction`.
    const auto kept = [&](std::size_t unit) {
        // The shift leaves 53 bits, which a double holds exactly. The largest result is just below
        // 1, so a fraction of 1 keeps every unit, and a fraction of 0 keeps none because the test
        // is strict.
        return static_cast<double>(mix(*seed, unit) >> 11) * 0x1.0p-53 < fraction;
    };
    std::size_t out = 0;
    // Kept rows are packed towards the front in their old order. The write position never passes
    // the read position, so no row is overwritten before it has been looked at.
    for (std::size_t i = 0; i < rel.rows.size(); ++i) {
        // With blocks, rows 0 to 127 share unit 0 and row 300 is in unit 2, so neighbours get the
        // same hash and the same decision.
        const std::size_t unit = found->unit == SampleUnit::Row ? i : i / kRowsPerBlock;
        if (kept(unit)) rel.rows[out++] = rel.rows[i];
    }
    rel.rows.resize(out);
    return ok_status();
}

}  // namespace kivdb
