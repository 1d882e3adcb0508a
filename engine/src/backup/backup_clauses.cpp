// Clause reading for BACKUP and RESTORE DATABASE: keyword offsets from the masked copy, values
// cut from the text as written.
#include "backup/backup_clauses.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/statement_text.h"
#include "core/text_util.h"

namespace kivdb {
namespace {

// Splits the text of a backup or restore statement into its path, key and timestamp. The parsers
// search a masked upper-case copy for clause keywords, check that the clauses come in the required
// order, and cut each value out of the original text between one clause's end and the next one's
// start. This works only while the masked copy has the same length as the text, since offsets
// found in one are used in the other. The cut pieces then go through read_value, which removes
// quotes and refuses malformed ones.
struct Clause {
    std::size_t start;  // first byte of the keywords
    std::size_t end;    // one past the last keyword
};

// First occurrence of the words (whole words, white space between them) in the masked copy.
std::optional<Clause> find_clause(std::string_view masked,
                                  std::initializer_list<std::string_view> words) {
    std::size_t from = 0;
    while (auto first = find_word(masked, *words.begin(), from)) {
        std::size_t end = *first + words.begin()->size();
        bool matched = true;
        for (auto word = words.begin() + 1; word != words.end() && matched; ++word) {
            const std::size_t blanks = whitespace_length_at(masked, end);
            const auto next = find_word(masked, *word, end + blanks);
            // The next word must start right after the white space; find_word may also report a
            // later occurrence, which does not count. In "TO '/b' ENCRYPTED BY 'k'" the word
            // ENCRYPTED covers 8 to 17 and BY starts at 18, giving the clause {8, 20}.
            matched = blanks > 0 && next == std::optional<std::size_t>(end + blanks);
            end = end + blanks + word->size();
        }
        if (matched) return Clause{*first, end};
        // After a partial match the search resumes one byte further on, so a later full occurrence
        // is still found.
        from = *first + 1;
    }
    return std::nullopt;
}

// One value: a single-quoted literal, a double-quoted text or bare text without quotes.
std::optional<std::string> read_value(std::string_view raw) {
    // The inner trim exposes semicolons at the end, and the outer one removes blanks that stood
    // before them.
    const std::string_view value = trim(strip_trailing_semicolons(trim(raw)));
    // Nothing to read is an empty string, not a failure, so the backup parser can report an empty
    // path separately.
    if (value.empty()) return std::string();
    if (value.front() == '\'') return read_quoted_literal(value);
    if (value.front() == '"') {
        const QuotedRun run = quoted_run(value, 0);
        // The quoted run must span the whole value; text after the closing quote, as in "a" b, is
        // refused.
        if (!run.closed || run.end != value.size()) return std::nullopt;
        return unquote_name(value);
    }
    if (value.find_first_of("'\"") != std::string_view::npos) return std::nullopt;
    return std::string(value);
}

std::string_view between(std::string_view text, std::size_t from, std::size_t to) {
    // The subtraction is unsigned, so callers must make sure that from is not beyond to; the
    // parsers' order checks do this.
    return text.substr(from, to - from);
}

// An optional sign and decimal digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> read_timestamp(std::string_view value) {
    // from_chars accepts a minus but no plus, so the plus is removed here. A minus after it then
    // fails the digit check, which refuses "+-5".
    const bool plus = value.starts_with('+');
    if (plus) value.remove_prefix(1);
    const std::string_view digits = !plus && value.starts_with('-') ? value.substr(1) : value;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Out-of-range numbers fail here: 9223372036854775808 is one above the largest signed 64-bit
    // value.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

}  // namespace

Result<BackupClauses> parse_backup_clauses(std::string_view text) {
    const Error expected{"BACKUP DATABASE: expected TO 'path'"};
    const std::string masked = mask_upper(text);
    const auto to = find_clause(masked, {"TO"});
    if (!to) return expected;
    const auto encrypted = find_clause(masked, {"ENCRYPTED", "BY"});
    // An ENCRYPTED BY ahead of TO would make the path's end lie before its start.
    if (encrypted && encrypted->start < to->end) return expected;
    const std::size_t path_end = encrypted ? encrypted->start : text.size();
    auto path = read_value(between(text, to->end, path_end));
    if (!path) return expected;
    if (path->empty()) return Error{"BACKUP DATABASE: empty path"};
    // The key stays nullopt unless the clause is present, which keeps "no key clause" apart from a
    // key that was given.
    BackupClauses clauses{std::move(*path), std::nullopt};
    if (encrypted) {
        auto key = read_value(text.substr(encrypted->end));
        if (!key) return expected;
        clauses.key = std::move(*key);
    }
    return clauses;
}

Result<RestoreClauses> parse_restore_clauses(std::string_view text) {
    const Error expected{"RESTORE DATABASE: expected FROM 'path'"};
    const std::string masked = mask_upper(text);
    const auto from = find_clause(masked, {"FROM"});
    if (!from) return expected;
    const auto timestamp = find_clause(masked, {"TO", "TIMESTAMP"});
    const auto decrypted = find_clause(masked, {"DECRYPTED", "BY"});
    // The accepted order is FROM, TO TIMESTAMP, DECRYPTED BY. Either of the last two may be
    // missing.
    if ((timestamp && timestamp->start < from->end) ||
        (decrypted && decrypted->start < from->end) ||
        (timestamp && decrypted && decrypted->start < timestamp->end)) {
        return expected;
    }
    const std::size_t key_start = decrypted ? decrypted->start : text.size();
    // Each value ends where the next clause present begins: the path at TO TIMESTAMP, else at
    // DECRYPTED BY, else at the end of the text.
    const std::size_t path_end = timestamp ? timestamp->start : key_start;
    auto path = read_value(between(text, from->end, path_end));
    if (!path) return expected;
    RestoreClauses clauses{std::move(*path), std::nullopt, std::nullopt};
    if (timestamp) {
        auto value = read_value(between(text, timestamp->end, key_start));
        if (!value) return expected;
        clauses.timestamp = read_timestamp(*value);
    }
    if (decrypted) {
        auto key = read_value(text.substr(decrypted->end));
        if (!key) return expected;
        clauses.key = std::move(*key);
    }
    return clauses;
}

}  // namespace kivdb
