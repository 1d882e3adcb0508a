// Secret redaction by statement kind, over the recognition copy of the statement.
#include "core/secret_redaction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

struct Marker {
    std::string_view first;
    std::string_view second;  // empty for one-word markers
};

// Markers whose value is a secret in any statement, quoted or bare.
constexpr std::array<Marker, 5> kAlwaysSecret = {{
    {"IDENTIFIED", "BY"},
    {"ENCRYPTED", "BY"},
    {"DECRYPTED", "BY"},
    {"WALLET", "OPEN"},
    {"KEYSTORE", "OPEN"},
}};

constexpr std::array<std::string_view, 3> kSecretSettingWords = {"PASSWORD", "SECRET", "KEY"};

// A marker of its own: its value is a secret in a statement about users, or quoted anywhere.
constexpr std::string_view kPasswordWord = "PASSWORD";

// A span [begin, end) of the original text and how it is shown instead.
struct Secret {
    std::size_t begin;
    std::size_t end;
    std::string shown;
};

std::size_t skip_blanks(std::string_view keys, std::size_t pos) {
    while (pos < keys.size()) {
        const std::size_t ws = whitespace_length_at(keys, pos);
        if (ws == 0) break;
        pos += ws;
    }
    return pos;
}

// The end of the whole word `word` (upper case) at `pos` of the keyword view, or nullopt.
std::optional<std::size_t> word_at(std::string_view keys, std::size_t pos, std::string_view word) {
    if (find_word(keys.substr(pos), word) != std::optional<std::size_t>(0)) return std::nullopt;
    return pos + word.size();
}

// The value token that starts at `pos` (after blanks, comments and one "="), read on the
// original text: a quoted literal or name, E'...', a dollar-quoted body or a bare word.
std::optional<Secret> value_at(std::string_view sql, std::string_view keys, std::size_t pos) {
    pos = skip_blanks(keys, pos);
    if (pos < keys.size() && keys[pos] == '=') pos = skip_blanks(keys, pos + 1);
    if (pos >= sql.size()) return std::nullopt;
    const char c = sql[pos];
    if ((c == 'E' || c == 'e') && pos + 1 < sql.size() && sql[pos + 1] == '\'') {
        return Secret{pos, quoted_run(sql, pos + 1).end, "'***'"};
    }
    if (c == '\'' || c == '"') {
        return Secret{pos, quoted_run(sql, pos).end, std::string(1, c) + "***" + c};
    }
    if (const std::size_t tag = c == '$' ? dollar_quote_tag_length(sql, pos) : 0) {
        const std::size_t close = sql.find(sql.substr(pos, tag), pos + tag);
        return Secret{pos, close == kNpos ? sql.size() : close + tag, "'***'"};
    }
    std::size_t end = pos;
    while (end < keys.size() && whitespace_length_at(keys, end) == 0 && keys[end] != ';' &&
           keys[end] != ',' && keys[end] != ')') {
        ++end;
    }
    if (end == pos) return std::nullopt;
    return Secret{pos, end, "***"};
}

bool is_quoted_value(std::string_view sql, const Secret& secret) {
    const char c = sql[secret.begin];
    return c == '\'' || c == '"' || c == '$' || c == 'E' || c == 'e';
}

bool is_user_statement(std::string_view keys) {
    for (const std::string_view verb : {"CREATE", "ALTER"}) {
        for (const std::string_view object : {"USER", "ROLE"}) {
            if (starts_with_words(keys, verb, object)) return true;
        }
    }
    return false;
}

void find_marker_secrets(std::string_view sql, std::string_view keys, std::vector<Secret>& out) {
    for (const Marker& marker : kAlwaysSecret) {
        for (auto at = find_word(keys, marker.first); at; at = find_word(keys, marker.first, *at + 1)) {
            const auto second = word_at(keys, skip_blanks(keys, *at + marker.first.size()), marker.second);
            if (!second) continue;
            if (auto secret = value_at(sql, keys, *second)) out.push_back(std::move(*secret));
        }
    }
    const bool bare_allowed = is_user_statement(keys);
    for (auto at = find_word(keys, kPasswordWord); at; at = find_word(keys, kPasswordWord, *at + 1)) {
        auto secret = value_at(sql, keys, *at + kPasswordWord.size());
        if (secret && (bare_allowed || is_quoted_value(sql, *secret))) out.push_back(std::move(*secret));
    }
}

// SET name = value / SET name TO value (also ALTER SYSTEM|SESSION ... SET) for a secret name.
void find_setting_secret(std::string_view sql, std::string_view keys, std::vector<Secret>& out) {
    std::optional<std::size_t> set = match_leading_words(keys, {"SET"});
    if (!set) set = match_leading_words(keys, {"ALTER", "SYSTEM", "SET"});
    if (!set) set = match_leading_words(keys, {"ALTER", "SESSION", "SET"});
    if (!set) return;
    const std::size_t name_begin = skip_blanks(keys, *set);
    std::size_t name_end = name_begin;
    while (name_end < keys.size() && whitespace_length_at(keys, name_end) == 0 &&
           keys[name_end] != '=') {
        ++name_end;
    }
    const std::string_view name = keys.substr(name_begin, name_end - name_begin);
    const bool secret_name = std::any_of(kSecretSettingWords.begin(), kSecretSettingWords.end(),
                                         [&](std::string_view w) { return name.find(w) != kNpos; });
    if (!secret_name) return;
    std::size_t value = skip_blanks(keys, name_end);
    if (const auto to = word_at(keys, value, "TO")) value = *to;
    if (value < keys.size() && keys[value] == '=') ++value;
    value = skip_blanks(keys, value);
    if (value < sql.size()) out.push_back({value, sql.size(), "'***'"});
}

// The recognition copy with the contents of quoted names masked too, so "password" as a
// quoted name is no marker.
std::string marker_view(std::string_view sql) {
    std::string keys = recognition_copy(sql);
    std::size_t i = 0;
    while (i < keys.size()) {
        if (keys[i] != '"' && keys[i] != '\'') {
            ++i;
            continue;
        }
        const QuotedRun run = quoted_run(keys, i);
        if (keys[i] == '"') {
            for (std::size_t k = i + 1; k + 1 < run.end; ++k) keys[k] = 'x';
        }
        i = std::max(run.end, i + 1);
    }
    return keys;
}

// Whether the statement, after its leading blanks and comments, starts with a word that no
// setting statement starts with; anything else (SET, ALTER, a quote) may set a secret.
bool leads_with_other_word(std::string_view sql) {
    std::size_t pos = 0;
    while (pos < sql.size()) {
        if (const std::size_t ws = whitespace_length_at(sql, pos)) {
            pos += ws;
        } else if (const std::optional<std::size_t> end = comment_end(sql, pos)) {
            pos = *end;
        } else {
            break;
        }
    }
    const std::string_view rest = sql.substr(pos);
    if (rest.empty() || !is_word_byte(rest.front())) return false;
    return !match_leading_words(rest, {"SET"}) && !match_leading_words(rest, {"ALTER"});
}

// Whether `word` (upper case, two letters or more) starts at `at`, in any case; the first two
// letters are compared here, as most candidates fail on them.
bool marker_at(std::string_view sql, std::size_t at, std::string_view word) {
    return sql.size() - at >= word.size() && ascii_upper(sql[at]) == word[0] &&
           ascii_upper(sql[at + 1]) == word[1] && istarts_with_ascii(sql.substr(at), word);
}

// Whether a marker word starts a name anywhere in the text, in any case: one pass that looks
// closer only where a name starts with a letter a marker starts with. The recognition copy
// only blanks literals, quoted names and comments, whose closing delimiters are no name bytes,
// so every marker it finds starts a name here too.
bool holds_marker_word(std::string_view sql) {
    // Per byte: 0 outside names, 1 inside, 2 for a letter a marker starts with.
    static constexpr std::array<std::uint8_t, 256> kClass = [] {
        std::array<std::uint8_t, 256> classes{};
        for (int c = 0; c < 256; ++c) {
            const char ch = static_cast<char>(c);
            if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '_') classes[c] = 1;
        }
        const auto mark = [&](char c) {
            classes[static_cast<unsigned char>(c)] = 2;
            classes[static_cast<unsigned char>(c - 'A' + 'a')] = 2;
        };
        for (const Marker& marker : kAlwaysSecret) mark(marker.first.front());
        mark(kPasswordWord.front());
        return classes;
    }();
    bool in_name = false;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        const std::uint8_t c = kClass[static_cast<unsigned char>(sql[at])];
        // Both tests on every byte, without a branch between them: the one branch left is taken
        // only at the rare name start with a marker's letter.
        const bool candidate = (c == 2) & !in_name;
        in_name = c != 0;
        if (!candidate) continue;
        for (const Marker& marker : kAlwaysSecret) {
            if (marker_at(sql, at, marker.first)) return true;
        }
        if (marker_at(sql, at, kPasswordWord)) return true;
    }
    return false;
}

// Every secret hangs on a marker word or a leading SET, which the text then holds in some case:
// a text with neither (most statements, long row batches among them) is shown as it is without
// building the marker view.
bool may_hold_secret(std::string_view sql) {
    return !leads_with_other_word(sql) || holds_marker_word(sql);
}

}  // namespace

std::string redact_secrets(std::string_view sql) {
    if (!may_hold_secret(sql)) return std::string(sql);
    const std::string keys = marker_view(sql);
    std::vector<Secret> secrets;
    find_marker_secrets(sql, keys, secrets);
    find_setting_secret(sql, keys, secrets);
    if (secrets.empty()) return std::string(sql);
    std::sort(secrets.begin(), secrets.end(),
              [](const Secret& a, const Secret& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t at = 0;
    for (const Secret& secret : secrets) {
        if (secret.begin < at) continue;  // inside a value already hidden
        out.append(sql.substr(at, secret.begin - at));
        out += secret.shown;
        at = secret.end;
    }
    out.append(sql.substr(std::min(at, sql.size())));
    return out;
}

bool leading_word_may_set_secret(std::string_view first_word) {
    return first_word.empty() || !is_ascii_alpha(first_word.front()) ||
           istarts_with_ascii(first_word, "SET") || istarts_with_ascii(first_word, "ALTER");
}

bool word_may_mark_secret(std::string_view word) { return holds_marker_word(word); }

ShownStatement::ShownStatement(std::string_view sql) : ShownStatement(sql, may_hold_secret(sql)) {}

ShownStatement::ShownStatement(std::string_view sql, bool signs_of_secret) : text_(sql) {
    if (!signs_of_secret) return;
    redacted_ = redact_secrets(sql);
    text_ = redacted_;
}

}  // namespace kivdb
