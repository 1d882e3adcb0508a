// Recognises the statements that open and close a transaction, for ReadyForQuery's status.
#include "pg/transaction_words.h"

#include <cstdint>
#include <string>
#include <vector>

#include "lib/text_util.h"

namespace qorkiv {

namespace {

// The leading words of a statement, upper-cased, up to max_words (';' ends the text).
std::vector<std::string> leading_words(std::string_view s, std::size_t max_words) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size() && words.size() < max_words) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        // Tested after the blanks are skipped, so trailing blanks or a `;` end the list without
        // adding an empty word: `BEGIN ;` gives just BEGIN.
        if (i >= s.size() || s[i] == ';') break;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r' &&
               s[i] != ';') {
            ++i;
        }
        words.push_back(kivdb::to_upper_ascii(s.substr(start, i - start)));
    }
    return words;
}

// Looks at the second word only, and lets a one-word statement pass. The allowed words must be
// upper case, since leading_words has already upper-cased the statement's.
bool only_followed_by(const std::vector<std::string>& words,
                      std::initializer_list<std::string_view> allowed) {
    if (words.size() < 2) return true;
    for (auto word : allowed) {
        if (words[1] == word) return true;
    }
    return false;
}

}  // namespace

// Decides from the first two words, in whatever letter case: `begin read only` is cut to BEGIN,
// READ and opens, while `BEGIN NULL; END` is cut to BEGIN, NULL and has no effect.
TransactionEffect transaction_effect(std::string_view statement) {
    const auto words = leading_words(statement, 2);
    if (words.empty()) return TransactionEffect::None;
    const std::string& first = words[0];
    if (first == "BEGIN") {
        return only_followed_by(words, {"WORK", "TRANSACTION", "ISOLATION", "READ"})
                   ? TransactionEffect::Opens
                   : TransactionEffect::None;
    }
    if (first == "START") {
        // START must have its second word, so only_followed_by would not do here: it would accept
        // a bare START.
        return words.size() == 2 && words[1] == "TRANSACTION" ? TransactionEffect::Opens
                                                              : TransactionEffect::None;
    }
    if (first == "COMMIT" || first == "ABORT") return TransactionEffect::Closes;
    if (first == "END") {
        return only_followed_by(words, {"WORK", "TRANSACTION"}) ? TransactionEffect::Closes
                                                                : TransactionEffect::None;
    }
    if (first == "ROLLBACK") {
        // ROLLBACK TO returns to a savepoint and leaves the transaction open, so this one second
        // word is ruled out and a bare ROLLBACK still closes.
        return words.size() == 2 && words[1] == "TO" ? TransactionEffect::None
                                                     : TransactionEffect::Closes;
    }
    return TransactionEffect::None;
}

}  // namespace qorkiv
