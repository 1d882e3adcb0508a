// Cutting a multi-statement query text into the statements a session runs one by one.
#pragma once

#include <string_view>
#include <vector>

namespace qorkiv {

// Splits `text` at the semicolons that end statements. The statements are views into `text`
// (trimmed of Unicode white space, never empty, never only comments), in order.
//
// A semicolon does not split inside a single-quoted string (E'' strings with backslash escapes
// included), a double-quoted identifier, a dollar-quoted body ($$ or $tag$), a -- or /* */
// comment, or a procedural body: BEGIN ... END and DECLARE ... BEGIN ... END blocks, CASE ...
// END, the body after AS/IS of CREATE FUNCTION/PROCEDURE and CREATE PACKAGE [BODY] / TYPE
// BODY (unless that body is a quoted literal), and COMPOUND TRIGGER bodies. END IF and END
// LOOP close nothing. BEGIN as the first word of a statement followed by ';', the end of the
// text or a transaction word (TRANSACTION, WORK, ISOLATION, READ, NOT, DEFERRABLE) starts a
// transaction and opens no block. Keywords are whole words: letters, digits, '_', '$' and
// non-ASCII bytes are word characters. Unterminated quotes or blocks make the rest of the
// text one last statement. Linear in the text's length; never fails.
std::vector<std::string_view> split_sql_script(std::string_view text);

// A statement of a script with what the splitter's reading learnt of it on the way.
struct ScriptStatement {
    std::string_view text;
    // False only when none of the statement's words is a sign of a secret (its first word
    // cannot set one, no word can mark one, and it holds no comment and no E'' or dollar-quoted
    // literal, where the splitter's reading and the redaction's might part): the statement is
    // then shown without reading it again for secrets.
    bool may_hold_secret = true;
};

// split_sql_script with each statement's signs of a secret.
std::vector<ScriptStatement> read_sql_script(std::string_view text);

}  // namespace qorkiv
