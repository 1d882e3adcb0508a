// Re-log writers of stored procedural code: what a checkpoint writes into the new log segment
// so that routines, packages, types and compound triggers come back after a restart.
#pragma once

#include <string>
#include <vector>

namespace kivdb {

class Engine;

// The CREATE texts, as written, of the routines, package headers then bodies, types and
// compound triggers, in that order (views and triggers that call them come later).
void relog_procedural_code(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb
