// The effect of what ran since a baseline, as the log keeps it when a statement's text would not
// repeat it: the schema statements that ran (in order) and the rows they created or rewrote
// whole, the rows changed elsewhere, and the sequence positions moved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dml/row_effects.h"

namespace kivdb {

class Engine;

// `preludes`: the schema statements that ran since `baseline`, in order (empty when only rows
// changed). Nothing when only rows were meant to change but more did (a table or a sequence
// created without a schema statement to name it).
std::optional<RowEffects> effects_since(const Engine& engine, const EffectsBaseline& baseline,
                                        std::vector<std::string> preludes);

// Whether applying `effects` would change nothing: no record is needed for it.
bool changes_nothing(const RowEffects& effects);

}  // namespace kivdb
