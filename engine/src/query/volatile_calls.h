// Which calls an expression or subquery makes, and whether running it again may answer
// differently or change something: what decides whether its answer may be reused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

class Engine;

// The upper-cased name (with its schema or package when written) of every call NAME(...) in the
// text, at any depth, outside literals, comments and quoted names.
std::vector<std::string> call_names(std::string_view text);

// Whether the text calls a volatile built-in (random(), nextval(), clock_timestamp() ...) or a
// stored routine (which may do anything), a call qualified by a name that is no built-in's,
// or holds a writing statement.
bool calls_volatile(const Engine& engine, std::string_view text);

}  // namespace kivdb
