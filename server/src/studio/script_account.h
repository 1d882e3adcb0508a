// What became of each statement of a console script, told from the outcome of each one and
// whether the request's session had a transaction open after it: kept, undone (it ran inside a
// transaction that was rolled back, that the request left open and rolled back at its end, or
// after a savepoint that a ROLLBACK TO went back to), failed, or not run (a statement before it
// failed).
#pragma once

#include <cstdint>
#include <vector>

#include "studio/console_client.h"

namespace qorkiv {

enum class StepFate : std::uint8_t { Kept, Undone, Failed, NotRun };

struct ScriptAccount {
    std::vector<StepFate> fates;  // one per step
    std::uint64_t kept_affected = 0;
    bool rolled_back_at_end = false;  // a transaction was still open when the script ended
};

// A step inside a transaction stays undecided until the transaction ends (kept by COMMIT,
// undone by anything else ending it, or by the end of the request when `left_open`); a ROLLBACK
// TO undoes at once the steps after the savepoint it names, and drops the savepoints set after
// it, as the engine does (names compared without regard to ASCII case; a SAVEPOINT of a name in
// use replaces the earlier one). Only what is kept counts toward `kept_affected`.
ScriptAccount account_console_script(const std::vector<ConsoleStep>& steps, bool left_open);

}  // namespace qorkiv
