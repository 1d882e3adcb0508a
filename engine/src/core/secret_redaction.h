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

// The signs a reader that already walks a statement's words (outside literals and comments)
// can take on the way, so that the statement need not be read again for secrets. Both err on
// the side of a secret: whatever redact_secrets would hide hangs on a statement whose first
// word answers true to the first or one of whose words answers true to the second.
bool leading_word_may_set_secret(std::string_view first_word);
bool word_may_mark_secret(std::string_view word);

// A statement as it may be shown: the statement itself when it can hold no secret (most
// statements, long row batches among them, which are then not copied), else its
// redact_secrets copy, owned here. Neither copied nor moved, as the view may be of its own copy.
class ShownStatement {
  public:
    explicit ShownStatement(std::string_view sql);
    // `signs_of_secret` false: the caller's reading found none of the signs above, so the
    // statement is shown as it is without reading it again.
    ShownStatement(std::string_view sql, bool signs_of_secret);
    ShownStatement(const ShownStatement&) = delete;
    ShownStatement& operator=(const ShownStatement&) = delete;

    std::string_view text() const { return text_; }

  private:
    std::string redacted_;
    std::string_view text_;
};

}  // namespace kivdb
