// The T1000 route's statement classes.
#include "t1000/t1000_classify.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "speed/speed_routing.h"

namespace qorkiv {

namespace {

// The statement's first words, upper-cased, at most `count` of them.
std::vector<std::string> leading_words(std::string_view statement, std::size_t count) {
    std::vector<std::string> words;
    for (std::string_view word : kivdb::split_words(statement)) {
        // Tested before adding, so a long statement is not upper-cased beyond the words the
        // classes look at.
        if (words.size() == count) break;
        words.push_back(kivdb::to_upper_ascii(word));
    }
    return words;
}

// "" or one of the optional words after a transaction verb.
bool bare_or(const std::vector<std::string>& words, std::string_view a, std::string_view b) {
    // Expects the verb in words[0]. "COMMIT" and "COMMIT WORK" pass, while "COMMIT WORK NOW" has
    // three words and does not.
    return words.size() == 1 || (words.size() == 2 && (words[1] == a || words[1] == b));
}

// Needs at least one word, which classify_t1000 makes sure of. It also receives every verb not
// handled there, such as CREATE, and a form no test accepts ends as Schema.
T1000Class classify_transaction(const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    if (verb == "BEGIN") {
        static constexpr std::string_view kTransactionWords[] = {
            "TRANSACTION", "WORK", "ISOLATION", "READ", "NOT", "DEFERRABLE"};
        // The second word decides: "BEGIN READ ONLY" opens a transaction, while "BEGIN UPDATE ..."
        // is taken as a block.
        if (words.size() == 1 || std::find(std::begin(kTransactionWords),
                                           std::end(kTransactionWords),
                                           words[1]) != std::end(kTransactionWords)) {
            return T1000Class::Begin;
        }
        return T1000Class::Schema;  // BEGIN ... END: a procedural block
    }
    if (verb == "START" && words.size() >= 2 && words[1] == "TRANSACTION") return T1000Class::Begin;
    if ((verb == "COMMIT" || verb == "END") && bare_or(words, "WORK", "TRANSACTION")) {
        return T1000Class::Commit;
    }
    // Three words are required so that a name can follow TO; a bare "ROLLBACK TO" fails the next
    // test as well and becomes Schema.
    if (verb == "ROLLBACK" && words.size() >= 3 && words[1] == "TO") return T1000Class::RollbackTo;
    if ((verb == "ROLLBACK" || verb == "ABORT") && bare_or(words, "WORK", "TRANSACTION")) {
        return T1000Class::Rollback;
    }
    if (verb == "SAVEPOINT" && words.size() == 2) return T1000Class::Savepoint;
    if (verb == "RELEASE" && words.size() >= 2) return T1000Class::Release;
    return T1000Class::Schema;
}

// FOR [NO KEY] UPDATE or FOR [KEY] SHARE among the words of the recognition copy.
bool locks_rows(std::string_view statement) {
    // The words below are views into this string, so it has to outlive them.
    const std::string u = kivdb::recognition_copy(statement);
    const std::vector<std::string_view> words = kivdb::split_words(u);
    // Stopping one word early means that words[i + 1] exists; the steps over NO and KEY check the
    // end again.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != "FOR") continue;
        std::size_t at = i + 1;
        // In "FOR NO KEY UPDATE", `at` moves from NO to KEY and then to UPDATE, the word tested
        // last.
        if (words[at] == "NO" && at + 1 < words.size()) ++at;
        if (words[at] == "KEY" && at + 1 < words.size()) ++at;
        if (words[at] == "UPDATE" || words[at] == "SHARE") return true;
    }
    return false;
}

}  // namespace

T1000Class classify_t1000(std::string_view sql) {
    const std::string_view statement = kivdb::tidy_statement(sql);
    // Four words are enough for every test here, and the limit must stay above two: bare_or tells
    // a surplus word by the count.
    const std::vector<std::string> words = leading_words(statement, 4);
    if (words.empty()) return T1000Class::Schema;
    const std::string& verb = words[0];
    if (verb == "SELECT") {
        // Tested first, so that a SELECT that locks rows is never classed as a kernel read,
        // whatever is_worker_read would say of it.
        if (locks_rows(statement)) return T1000Class::LockingRead;
        if (is_worker_read(statement)) return T1000Class::KernelRead;
        // SELECT ... INTO makes a table; everything else only reads.
        return kivdb::find_keyword_outside_quotes(statement, "INTO") ? T1000Class::Schema
                                                                     : T1000Class::MasterRead;
    }
    if (verb == "WITH") {
        constexpr std::string_view kWrites[] = {"INSERT", "UPDATE", "DELETE", "MERGE"};
        for (const std::string_view write : kWrites) {
            // Searches the whole text and not just the keywords, so a column called updated_at
            // also makes the statement Schema. The doubt goes to the class that runs on the master
            // and has the kernel copied again.
            if (kivdb::ifind_ascii(statement, write) != std::string_view::npos) {
                return T1000Class::Schema;
            }
        }
        return T1000Class::MasterRead;
    }
    if (verb == "SHOW" || verb == "EXPLAIN" || verb == "TABLE") return T1000Class::MasterRead;
    if (verb == "INSERT" || verb == "UPDATE" || verb == "DELETE") return T1000Class::DataChange;
    if (verb == "SET") {
        // Only TRANSACTION as the second word makes it a mode; "SET" alone or with any other word
        // is a Setting.
        return words.size() >= 2 && words[1] == "TRANSACTION" ? T1000Class::TransactionMode
                                                              : T1000Class::Setting;
    }
    return classify_transaction(words);
}

// The result is a view into `sql` and lives no longer than that text. It means something only for
// the three savepoint classes; for a bare COMMIT it is empty.
std::string_view t1000_savepoint_name(std::string_view sql, T1000Class cls) {
    const std::vector<std::string_view> words = kivdb::split_words(kivdb::tidy_statement(sql));
    // The name follows the verb, or the verb and TO: in "ROLLBACK TO SAVEPOINT s1" the search
    // starts at word 2, steps over SAVEPOINT and returns word 3, "s1".
    std::size_t at = cls == T1000Class::RollbackTo ? 2 : 1;
    // The Savepoint class is left out because its word 1 is already the name, even if that name is
    // itself "savepoint".
    if (cls != T1000Class::Savepoint && at < words.size() &&
        kivdb::iequals_ascii(words[at], "SAVEPOINT")) {
        ++at;
    }
    return at < words.size() ? words[at] : std::string_view{};
}

}  // namespace qorkiv
