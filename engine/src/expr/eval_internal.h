// Evaluators of the node kinds that live in their own files.
#pragma once

#include <string>

#include "expr/expr_node.h"

namespace kivdb::expr {

bool compare_holds(CompareOp op, int three_way);

std::string eval_cast_as(const Node& n, const EvalEnv& env);
std::string eval_text_search(const Node& n, const EvalEnv& env);
std::string eval_json(const Node& n, const EvalEnv& env);
std::string eval_subscript(const Node& n, const EvalEnv& env);
std::string eval_arith(const Node& n, const EvalEnv& env);
std::string eval_regex_match(const Node& n, const EvalEnv& env);
// MATCH ... AGAINST and CONTAINS: "t" when the row's value holds every search word, else "f".
std::string eval_fulltext_match(const Node& n, const EvalEnv& env);

}  // namespace kivdb::expr
