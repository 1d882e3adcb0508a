// Recognisers of the transaction words a session answers itself while its BEGIN is held back.
#include "pg/deferred_begin.h"

#include <array>

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "core/transaction_modes.h"

namespace qorkiv {

namespace {

// Pairs a word a client may send with the tag it is answered with; the two differ for END and
// ABORT, which report COMMIT and ROLLBACK. Both views point at string literals, so a tag handed
// out by plain_transaction_end outlives the call.
struct EndWord {
    std::string_view word;
    std::string_view tag;
};

constexpr std::array<std::string_view, 2> kNoiseWords = {"WORK", "TRANSACTION"};
constexpr std::array<EndWord, 4> kEndWords = {{
    {"COMMIT", "COMMIT"},
    {"END", "COMMIT"},
    {"ROLLBACK", "ROLLBACK"},
    {"ABORT", "ROLLBACK"},
}};

std::string_view bare(std::string_view statement) {
    return kivdb::strip_trailing_semicolons(kivdb::trim(statement));
}

// `text` is `word` followed by nothing or by one of the noise words, single blanks apart.
bool word_then_noise(std::string_view text, std::string_view word) {
    // The size test comes first so that the prefix compared is as long as the word; a shorter text
    // such as "BEG" is refused before substr is taken.
    if (text.size() < word.size() || !kivdb::iequals_ascii(text.substr(0, word.size()), word)) {
        return false;
    }
    const std::string_view rest = text.substr(word.size());
    if (rest.empty()) return true;
    // A blank must follow the word, otherwise "BEGINWORK" would leave "WORK" as its rest and pass
    // for BEGIN WORK.
    if (rest.front() != ' ' && rest.front() != '\t' && rest.front() != '\n') return false;
    const std::string_view noise = kivdb::trim(rest);
    // The whole rest has to equal one noise word, so "BEGIN WORK TRANSACTION" and "BEGIN READ
    // ONLY" both end at false.
    for (std::string_view allowed : kNoiseWords) {
        if (kivdb::iequals_ascii(noise, allowed)) return true;
    }
    return false;
}

}  // namespace

bool is_plain_begin(std::string_view statement) {
    const std::string_view text = bare(statement);
    if (word_then_noise(text, "BEGIN")) return true;
    // Compared as one string: a second blank between the two words, or any word after them, makes
    // this false.
    return kivdb::iequals_ascii(text, "START TRANSACTION");
}

namespace {

// An access mode that was not named stays apart from an explicit READ WRITE. The functions below
// compare begin_text with these exact spellings, so a change here must be made there too.
std::string begin_text_for(const kivdb::TransactionModes& modes) {
    if (!modes.read_only) return std::string(kDeferredBeginText);
    return *modes.read_only ? "BEGIN READ ONLY" : "BEGIN READ WRITE";
}

}  // namespace

std::optional<std::string> held_back_begin_text(std::string_view statement) {
    const std::string upper = kivdb::recognition_copy(statement);
    const std::optional<std::string_view> written = kivdb::transaction_start_modes(upper);
    if (!written) return std::nullopt;
    const std::optional<kivdb::TransactionModes> modes = kivdb::parse_transaction_modes(*written);
    // Modes that do not parse give the same empty answer as a statement that starts no
    // transaction, so a caller cannot tell the two apart.
    if (!modes) return std::nullopt;
    return begin_text_for(*modes);
}

std::optional<kivdb::QueryResult> apply_held_back_set_transaction(std::string_view statement,
                                                                  std::string& begin_text,
                                                                  bool queried) {
    const std::string upper = kivdb::recognition_copy(statement);
    const std::optional<std::size_t> at = kivdb::match_leading_words(upper, {"SET", "TRANSACTION"});
    if (!at) return std::nullopt;
    // The modes are the text after the matched words, viewed inside `upper`, which therefore has
    // to stay alive through the parse.
    const std::optional<kivdb::TransactionModes> modes =
        kivdb::parse_transaction_modes(std::string_view(upper).substr(*at));
    if (!modes) return std::nullopt;
    // An unset read_only does not equal false, so a SET TRANSACTION naming no access mode gets
    // past this test even after a query.
    if (queried && modes->read_only == false && begin_text == "BEGIN READ ONLY") {
        return kivdb::QueryResult::error(std::string(kivdb::kReadWriteAfterQuery), "25001");
    }
    // The last mode named wins: "BEGIN READ ONLY" followed by READ WRITE before any query becomes
    // "BEGIN READ WRITE". Without an access mode begin_text is left alone, and the tag is SET
    // either way.
    if (modes->read_only) begin_text = begin_text_for(*modes);
    return kivdb::QueryResult::command("SET", 0);
}

std::optional<kivdb::QueryResult> show_held_back_mode(std::string_view statement,
                                                      std::string_view begin_text) {
    const std::string upper = kivdb::recognition_copy(kivdb::strip_trailing_semicolons(statement));
    const std::optional<std::size_t> at = kivdb::match_leading_words(upper, {"SHOW"});
    if (!at || !kivdb::iequals_ascii(kivdb::trim(std::string_view(upper).substr(*at)),
                                     "TRANSACTION_READ_ONLY")) {
        return std::nullopt;
    }
    if (begin_text == kDeferredBeginText) return std::nullopt;  // the session's default
    // Plain BEGIN has returned above, so of the texts begin_text_for builds only READ ONLY and
    // READ WRITE get here.
    const bool read_only = begin_text == "BEGIN READ ONLY";
    kivdb::QueryResult shown =
        kivdb::QueryResult::rowset({{"transaction_read_only"}}, {{read_only ? "on" : "off"}});
    shown.message = "SHOW";
    return shown;
}

std::string_view begin_tag(std::string_view statement) {
    // Looks at the first word alone and answers BEGIN for everything else, so it suits only a
    // statement already recognised as a transaction start.
    return kivdb::starts_with_words(kivdb::trim(statement), "START") ? "START TRANSACTION"
                                                                     : "BEGIN";
}

std::optional<std::string_view> plain_transaction_end(std::string_view statement) {
    const std::string_view text = bare(statement);
    // Noise words are not accepted here as they are after BEGIN: "COMMIT WORK" matches no entry
    // and returns nullopt.
    for (const EndWord& end : kEndWords) {
        if (kivdb::iequals_ascii(text, end.word)) return end.tag;
    }
    return std::nullopt;
}

}  // namespace qorkiv
