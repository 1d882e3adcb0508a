// The account of a console script: what each statement left behind.
#include "studio/script_account.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "statement/normalise.h"

namespace qorkiv {

namespace {

enum class SavepointWord : std::uint8_t { Set, Release, RollbackTo };

struct SavepointStep {
    SavepointWord word;
    std::string name;
};

struct SavepointSpelling {
    std::string_view tag;  // the command tag the engine answers it with
    SavepointWord word;
    std::initializer_list<std::string_view> words;
};

// Longest spelling first: "ROLLBACK TO SAVEPOINT s" names s, "ROLLBACK TO savepoint" names
// "savepoint".
const SavepointSpelling kSavepointSpellings[] = {
    {"SAVEPOINT", SavepointWord::Set, {"SAVEPOINT"}},
    {"RELEASE", SavepointWord::Release, {"RELEASE", "SAVEPOINT"}},
    {"RELEASE", SavepointWord::Release, {"RELEASE"}},
    {"ROLLBACK", SavepointWord::RollbackTo, {"ROLLBACK", "TO", "SAVEPOINT"}},
    {"ROLLBACK", SavepointWord::RollbackTo, {"ROLLBACK", "TO"}},
};

// The savepoint statement a step that succeeded was, read from its text as the engine reads it
// (comments and control characters blanked, the trailing ";" dropped, the name the rest);
// nothing for any other statement.
std::optional<SavepointStep> savepoint_step(const ConsoleStep& step) {
    const std::string blanked = kivdb::normalise_control_characters(step.sql);
    const std::string_view text = kivdb::tidy_statement(blanked);
    for (const SavepointSpelling& spelling : kSavepointSpellings) {
        if (step.message != spelling.tag) continue;
        const std::optional<std::size_t> end = kivdb::match_leading_words(text, spelling.words);
        if (!end) continue;
        const std::string_view name = kivdb::trim(text.substr(*end));
        if (!name.empty()) return SavepointStep{spelling.word, std::string(name)};
    }
    return std::nullopt;
}

// The steps of the transaction still open whose fate waits for its end, and its savepoints.
class OpenTransaction {
  public:
    explicit OpenTransaction(ScriptAccount& account) : account_(account) {}

    // A step that succeeded with the transaction still open after it.
    void ran_inside(std::size_t step, const std::optional<SavepointStep>& savepoint) {
        if (savepoint) apply(*savepoint);
        waiting_.push_back(step);
    }

    // The transaction ended: the steps still waiting take `fate`.
    void end(StepFate fate) {
        for (const std::size_t i : waiting_) account_.fates[i] = fate;
        waiting_.clear();
        savepoints_.clear();
    }

  private:
    struct Mark {
        std::string name;
        std::size_t waiting_from;  // the first waiting step it takes back
    };

    void apply(const SavepointStep& savepoint) {
        const auto named = [&](const Mark& m) {
            return kivdb::iequals_ascii(m.name, savepoint.name);
        };
        switch (savepoint.word) {
            case SavepointWord::Set:
                std::erase_if(savepoints_, named);
                savepoints_.push_back({savepoint.name, waiting_.size() + 1});
                return;
            case SavepointWord::Release:
                savepoints_.erase(std::find_if(savepoints_.begin(), savepoints_.end(), named),
                                  savepoints_.end());
                return;
            case SavepointWord::RollbackTo: {
                const auto found = std::find_if(savepoints_.rbegin(), savepoints_.rend(), named);
                if (found == savepoints_.rend()) return;
                const std::size_t from = std::min(found->waiting_from, waiting_.size());
                for (std::size_t k = from; k < waiting_.size(); ++k) {
                    account_.fates[waiting_[k]] = StepFate::Undone;
                }
                waiting_.resize(from);
                // The named savepoint stays, to be gone back to again; later ones are gone.
                savepoints_.erase(found.base(), savepoints_.end());
                return;
            }
        }
    }

    ScriptAccount& account_;
    std::vector<std::size_t> waiting_;
    std::vector<Mark> savepoints_;
};

}  // namespace

ScriptAccount account_console_script(const std::vector<ConsoleStep>& steps, bool left_open) {
    ScriptAccount account;
    account.fates.assign(steps.size(), StepFate::Kept);
    OpenTransaction open(account);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ConsoleStep& step = steps[i];
        if (!step.ran) {
            account.fates[i] = StepFate::NotRun;
            continue;
        }
        if (!step.ok) account.fates[i] = StepFate::Failed;
        if (step.in_transaction) {
            if (step.ok) open.ran_inside(i, savepoint_step(step));
        } else {
            // Only a COMMIT that succeeded keeps what ran inside; a failed COMMIT, a ROLLBACK,
            // or a failure that ended the transaction undoes it.
            open.end(step.ok && step.message == "COMMIT" ? StepFate::Kept : StepFate::Undone);
        }
    }
    account.rolled_back_at_end = left_open;
    if (left_open) open.end(StepFate::Undone);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (account.fates[i] == StepFate::Kept) account.kept_affected += steps[i].affected;
    }
    return account;
}

}  // namespace qorkiv
