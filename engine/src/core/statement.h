// Statement: the three views of one normalised statement that every handler receives.
#pragma once

#include <string>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// All three views have the same length, so a position found in one applies to the others.
// - text:  T, the normalised statement as the client wrote it; names and values are cut here.
// - upper: U, T with ASCII letters upper-cased; handlers that search their own keywords use it.
// - keys:  U with literals, dollar-quoted bodies and comments blanked, quoted names masked;
//          recognisers test this view, so 'pg_user' or "p FROM q" never reroutes a statement.
struct Statement {
    std::string_view text;
    std::string_view upper;
    std::string_view keys;
};

// The three views built from one normalised text, owned together.
class StatementViews {
  public:
    explicit StatementViews(std::string text);
    Statement statement() const { return {text_, upper_, keys_}; }

  private:
    std::string text_;
    std::string upper_;
    std::string keys_;
};

// Every statement handler: takes the engine (the caller holds the engine lock) and the
// statement, and answers it completely; failures travel in the QueryResult.
using StatementHandler = QueryResult (*)(Engine& engine, const Statement& statement);

// A recogniser decides whether its group takes the statement. It reads the engine only where
// the recognition depends on the catalog (a package member call); it never changes anything.
using Recogniser = bool (*)(const Engine& engine, const Statement& statement);

// The refusal of a statement no group takes: "Unsupported: " and at most the first 200 bytes
// of T, cut back to a character boundary.
QueryResult unsupported_statement(std::string_view text);

}  // namespace kivdb
