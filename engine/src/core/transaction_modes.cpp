// Reading the transaction modes of BEGIN, START TRANSACTION and SET TRANSACTION.
#include "core/transaction_modes.h"

#include <initializer_list>

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

using Words = std::initializer_list<std::string_view>;

// Recognises the start of a transaction and reads its list of modes by comparing leading words
// with fixed tables. transaction_start_modes cuts off the opening words and returns a view of the
// rest, in the form parse_transaction_modes accepts. A mode whose `read_only` is unset is accepted
// without changing the result.
struct Mode {
    Words words;
    std::optional<bool> read_only;
};

// Longest first where one list begins another.
const Mode kModes[] = {
    {{"ISOLATION", "LEVEL", "SERIALIZABLE"}, std::nullopt},
    {{"ISOLATION", "LEVEL", "REPEATABLE", "READ"}, std::nullopt},
    {{"ISOLATION", "LEVEL", "READ", "COMMITTED"}, std::nullopt},
    {{"ISOLATION", "LEVEL", "READ", "UNCOMMITTED"}, std::nullopt},
    {{"READ", "ONLY"}, true},
    {{"READ", "WRITE"}, false},
    {{"NOT", "DEFERRABLE"}, std::nullopt},
    {{"DEFERRABLE"}, std::nullopt},
};

// The words a transaction's start may go on with: a block's BEGIN goes on with anything else.
constexpr std::string_view kModeStarts[] = {"ISOLATION", "READ", "NOT", "DEFERRABLE"};

}  // namespace

std::optional<TransactionModes> parse_transaction_modes(std::string_view upper) {
    TransactionModes modes;
    std::string_view rest = trim(strip_trailing_semicolons(trim(upper)));
    bool first = true;
    while (!rest.empty()) {
        // A comma is skipped only between modes, so ", READ ONLY" is refused, and so is "READ
        // ONLY,", where nothing is left to match after the comma.
        if (!first && rest.front() == ',') rest = trim(rest.substr(1));
        first = false;
        std::optional<std::size_t> matched;
        for (const Mode& mode : kModes) {
            matched = match_leading_words(rest, mode.words);
            if (!matched) continue;
            // The last access mode wins: "READ ONLY, READ WRITE" gives false.
            if (mode.read_only) modes.read_only = mode.read_only;
            break;
        }
        if (!matched) return std::nullopt;
        rest = trim(rest.substr(*matched));
    }
    return modes;
}

std::optional<std::string_view> transaction_start_modes(std::string_view upper) {
    upper = trim(upper);
    if (const std::optional<std::size_t> start = match_leading_words(upper, {"START", "TRANSACTION"})) {
        return upper.substr(*start);
    }
    const std::optional<std::size_t> begin = match_leading_words(upper, {"BEGIN"});
    if (!begin) return std::nullopt;
    std::string_view rest = trim(upper.substr(*begin));
    for (const Words& noise : {Words{"TRANSACTION"}, Words{"WORK"}}) {
        if (const std::optional<std::size_t> at = match_leading_words(rest, noise)) {
            // What follows the noise word is returned unchecked; parse_transaction_modes decides
            // whether it is a valid list.
            return rest.substr(*at);
        }
    }
    // A bare "BEGIN;" opens a transaction, and its semicolon stays in the returned text.
    if (strip_trailing_semicolons(rest).empty()) return rest;
    for (const std::string_view word : kModeStarts) {
        // "BEGIN READ ONLY" returns "READ ONLY", while "BEGIN INSERT" matches no starting word and
        // gives nothing.
        if (match_leading_words(rest, {word})) return rest;
    }
    return std::nullopt;
}

}  // namespace kivdb
