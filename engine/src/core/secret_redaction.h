// Secrets kept out of every text shown about a statement: log lines, [SLOW] lines, the query
// history, the connection registry and error messages that quote a statement.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// The statement with each secret value replaced by *** (inside the value's own quotes when
// it was quoted with ' or ", else bare ***; a dollar-quoted or E'...' value becomes '***').
// Secrets are found by statement kind, not by spelling: the value after PASSWORD in CREATE or
// ALTER USER/ROLE (quoted or bare), after PASSWORD elsewhere when quoted, after IDENTIFIED BY,
// ENCRYPTED BY, DECRYPTED BY, WALLET OPEN and KEYSTORE OPEN, and the value of SET for any
// setting whose name holds PASSWORD, SECRET or KEY. Comments and "=" between the marker and
// the value change nothing; markers inside literals, comments or quoted names are no markers.
std::string redact_secrets(std::string_view sql);

// A statement as it may be shown: the statement itself when it can hold no secret (most
// statements, long row batches among them, which are then not copied), else its
// redact_secrets copy, owned here. Neither copied nor moved, as the view may be of its own copy.
class ShownStatement {
  public:
    explicit ShownStatement(std::string_view sql);
    ShownStatement(const ShownStatement&) = delete;
    ShownStatement& operator=(const ShownStatement&) = delete;

    std::string_view text() const { return text_; }

  private:
    std::string redacted_;
    std::string_view text_;
};

}  // namespace kivdb
