// Package state around a member call: the package's variables, seeded at first use (the
// header's and body's defaults, then the initialisation section), are visible to the
// member as variables and kept when it ends.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "plsql/pl_runtime.h"
#include "plsql/routine_calls.h"

namespace kivdb {

class Engine;

// Declares the package's variables in the runtime's current scope, initialising the package
// first when it has not run yet. The exception its initialisation raised, or nullopt.
std::optional<PlRaised> enter_package_state(Engine& engine, const std::string& package,
                                            PlRuntime& runtime);

// The member "pkg.member" names, or the error of the package call: "Package body '{}' does not
// exist", "{}.{}: procedure/function not found", "procedure '{}' does not exist" (no package).
Result<RoutineRef> resolve_package_member(const Engine& engine, std::string_view dotted);

// Keeps the values the runtime's visible variables of the package hold now.
void leave_package_state(Engine& engine, const std::string& package, const PlRuntime& runtime);

}  // namespace kivdb
