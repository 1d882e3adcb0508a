// Hides secrets in statement texts before they reach log lines, the registry or the history.
#include "pg/secret_redaction.h"

#include <array>
#include <utility>

#include "core/text_util.h"

namespace qorkiv {

namespace {

struct SecretMarker {
    std::string_view first;
    std::string_view second;  // empty for one-word markers
};

constexpr std::array<SecretMarker, 6> kMarkers = {{
    {"PASSWORD", ""},
    {"IDENTIFIED", "BY"},
    {"ENCRYPTED", "BY"},
    {"DECRYPTED", "BY"},
    {"WALLET", "OPEN"},
    {"KEYSTORE", "OPEN"},
}};

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t skip_blanks(std::string_view s, std::size_t pos) {
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    return pos;
}

// Position after word when it stands at pos as a whole word, else npos.
std::size_t match_word(std::string_view s, std::size_t pos, std::string_view word) {
    if (pos + word.size() > s.size()) return std::string_view::npos;
    if (pos > 0 && is_word_char(s[pos - 1])) return std::string_view::npos;
    if (!kivdb::iequals_ascii(s.substr(pos, word.size()), word)) return std::string_view::npos;
    const std::size_t end = pos + word.size();
    if (end < s.size() && is_word_char(s[end])) return std::string_view::npos;
    return end;
}

// Position of the opening quote of a secret that follows a marker at pos, else npos.
std::size_t secret_quote_after_marker(std::string_view s, std::size_t pos) {
    for (const auto& marker : kMarkers) {
        std::size_t end = match_word(s, pos, marker.first);
        if (end == std::string_view::npos) continue;
        if (!marker.second.empty()) {
            end = match_word(s, skip_blanks(s, end), marker.second);
            if (end == std::string_view::npos) continue;
        }
        end = skip_blanks(s, end);
        if (end < s.size() && s[end] == '=') end = skip_blanks(s, end + 1);
        if (end < s.size() && (s[end] == '\'' || s[end] == '"')) return end;
    }
    return std::string_view::npos;
}

// Position just after the quoted text that opens at pos ('' and "" are escapes).
std::size_t end_of_quoted(std::string_view s, std::size_t pos) {
    const char quote = s[pos];
    std::size_t i = pos + 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

// Position after a comment that starts at pos, or pos when none starts there.
std::size_t end_of_comment(std::string_view s, std::size_t pos) {
    if (s.substr(pos, 2) == "--") {
        const std::size_t eol = s.find('\n', pos);
        return eol == std::string_view::npos ? s.size() : eol;
    }
    if (s.substr(pos, 2) == "/*") {
        const std::size_t close = s.find("*/", pos + 2);
        return close == std::string_view::npos ? s.size() : close + 2;
    }
    return pos;
}

// ALTER USER / ALTER ROLE take a password written without quotes too.
bool takes_bare_password(std::string_view s) {
    const std::size_t start = skip_blanks(s, 0);
    const std::size_t alter = match_word(s, start, "ALTER");
    if (alter == std::string_view::npos) return false;
    const std::size_t next = skip_blanks(s, alter);
    return match_word(s, next, "USER") != std::string_view::npos ||
           match_word(s, next, "ROLE") != std::string_view::npos;
}

// The bare word after PASSWORD at pos as [begin, end), or an empty range.
std::pair<std::size_t, std::size_t> bare_password_after(std::string_view s, std::size_t pos) {
    const std::size_t end = match_word(s, pos, "PASSWORD");
    if (end == std::string_view::npos) return {pos, pos};
    const std::size_t begin = skip_blanks(s, end);
    if (begin >= s.size() || begin == end || s[begin] == '\'' || s[begin] == '"') return {pos, pos};
    std::size_t stop = begin;
    while (stop < s.size() && !is_blank(s[stop]) && s[stop] != ';') ++stop;
    return {begin, stop};
}

}  // namespace

std::string redact_secrets(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    const bool bare_passwords = takes_bare_password(sql);
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t end = end_of_quoted(sql, i);
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (const std::size_t end = end_of_comment(sql, i); end != i) {
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (const std::size_t quote = secret_quote_after_marker(sql, i);
            quote != std::string_view::npos) {
            out.append(sql.substr(i, quote - i));
            out += sql[quote];
            out += "***";
            out += sql[quote];
            i = end_of_quoted(sql, quote);
            continue;
        }
        if (bare_passwords) {
            if (const auto [begin, end] = bare_password_after(sql, i); begin != end) {
                out.append(sql.substr(i, begin - i));
                out += "***";
                i = end;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace qorkiv
