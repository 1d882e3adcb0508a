// registry/ owns: the statement-prefix registry of modules offered each statement before dispatch.
//           uses: core/ only.
//           used by: state/ (the engine holds it) and the statement road.
//
// ModuleRegistry: statement-handler modules offered each statement before the built-in
// dispatch. The engine registers none of its own; the registry lets a statement family be
// added as a module without touching the dispatcher.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace kivdb {

class Engine;
class StatementLog;

class StatementModule {
  public:
    virtual ~StatementModule() = default;
    virtual std::string name() const = 0;
    virtual std::string version() const = 0;
    // Answers a claimed statement (trimmed, trailing ';' removed, letter case as written).
    // `log` is the engine's statement log, or nullptr when none is attached.
    virtual QueryResult execute(Engine& engine, std::string_view statement, StatementLog* log) = 0;
};

class ModuleRegistry {
  public:
    bool empty() const { return modules_.empty(); }

    // Adds a module claiming the given upper-case statement prefixes.
    void register_module(std::unique_ptr<StatementModule> module,
                         const std::vector<std::string>& prefixes);

    // Index of the module whose prefix is the longest one that begins `key` and is followed
    // in `key` by nothing, a line feed, a blank or "(".
    std::optional<std::size_t> find_module(std::string_view key) const;

    // The claiming module's answer, or nothing when no prefix matches.
    std::optional<QueryResult> dispatch_module(std::string_view key, std::string_view statement,
                                               Engine& engine, StatementLog* log);

  private:
    std::vector<std::unique_ptr<StatementModule>> modules_;
    std::map<std::string, std::size_t> prefixes_;
};

}  // namespace kivdb
