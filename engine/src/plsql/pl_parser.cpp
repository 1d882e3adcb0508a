// The parser of procedural code: blocks, declarations, handlers and the statement forms.
#include "plsql/pl_parser.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "core/quoting.h"
#include "core/text_util.h"
#include "plsql/condition_names.h"
#include "plsql/cursor_ops.h"
#include "plsql/dynamic_sql.h"
#include "plsql/pl_tokens.h"
#include "plsql/routine_catalog.h"
#include "plsql/routine_definition.h"

namespace kivdb {
namespace {

// Turns the text of a procedural block into a PlBlock by recursive descent over a token array. The
// outermost block leads to declarations, a statement list and handlers, and statements that hold
// lists or blocks come back to the same list parser. The methods share one cursor, pos_, and one
// error text, error_, so a step must leave pos_ just past what it read before the next step runs.
// Expressions and SQL are not parsed here: they are cut out as slices of the source text and
// stored. The functions at the end are the entry point, the SQLSTATE for a failure message, and
// the reader of a dollar-quoted body.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// What a refused form's message says after its name: the mark of a 0A000 refusal.
constexpr std::string_view kRefused = " is not supported";
// PostgreSQL refuses a FETCH that may take several rows as a feature it lacks (0A000) too.
constexpr std::string_view kFetchMany = "FETCH statement cannot return multiple rows";
// Starts with the same words as kRefused, so plsql_parse_sqlstate finds them in the message and
// answers 0A000. Rewording either constant alone would turn the refusal into a 42601.
constexpr std::string_view kNotSupported = " is not supported: no routine returns a set of rows";

// FETCH and MOVE directions that take no count, and those that take one (ABSOLUTE, RELATIVE) or
// may (FORWARD, BACKWARD).
constexpr std::string_view kFetchDirections[] = {"NEXT", "PRIOR", "FIRST", "LAST"};
// parse_fetch takes a count after these words, but not after kFetchDirections, where a further
// token is a syntax error.
constexpr std::string_view kCountedDirections[] = {"ABSOLUTE", "RELATIVE", "FORWARD", "BACKWARD"};

// Words that end a statement list: the next part of the construct that holds it.
constexpr std::string_view kListEnds[] = {"END", "ELSIF", "ELSE", "WHEN", "EXCEPTION"};

// EXCEPTION is left out because parse_raise tests it apart: these levels make a RaiseNotice,
// EXCEPTION a RaiseException.
constexpr std::string_view kNoticeLevels[] = {"NOTICE", "INFO", "WARNING", "LOG", "DEBUG"};

// The comparison is exact, so callers pass the upper-case form of a token. The array length is
// deduced, which lets the word tables grow without touching the callers.
template <std::size_t N>
bool one_of(std::string_view w, const std::string_view (&words)[N]) {
    for (std::string_view candidate : words) {
        if (w == candidate) return true;
    }
    return false;
}

// The bool methods return false once error_ is set, and callers pass that false straight up. A
// statement parser starts with pos_ on the first token of its statement and, when it succeeds,
// leaves pos_ after it, semicolon included. Methods that only look ahead are const and return
// token indexes, so a form can be tried and given up without putting pos_ back.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text), tokens_(tokenize_plsql(text)) {}

    Result<PlBlock> parse_outermost() {
        std::optional<PlBlock> block = parse_block(0);
        // The block can end before the text does. For "BEGIN NULL; END; x" the block is complete
        // after the semicolon, and the remaining x is reported as the syntax error.
        if (block && pos_ < tokens_.size()) {
            return Error{"syntax error at or near \"" + std::string(token_text(pos_)) + "\""};
        }
        if (!block) return Error{error_};
        return std::move(*block);
    }

  private:
    // ---- token tests ----
    bool at_end(std::size_t i) const { return i >= tokens_.size(); }
    // Answers false past the last token, so callers may look several tokens ahead, as in pos_ + 2,
    // without testing for the end first.
    bool word_at(std::size_t i, std::string_view w) const {
        return i < tokens_.size() && tokens_[i].kind == PlTokenKind::Word && tokens_[i].upper == w;
    }
    bool word(std::string_view w, std::size_t ahead = 0) const { return word_at(pos_ + ahead, w); }
    bool symbol_at(std::size_t i, std::string_view s) const {
        return i < tokens_.size() && tokens_[i].kind == PlTokenKind::Symbol &&
               tokens_[i].upper == s;
    }
    bool semicolon_at(std::size_t i) const {
        return i < tokens_.size() && tokens_[i].kind == PlTokenKind::Semicolon;
    }
    bool is_word(std::size_t i) const {
        return i < tokens_.size() && tokens_[i].kind == PlTokenKind::Word;
    }
    // Does not check i, unlike the token tests above. The index must be known to be a real token,
    // which callers settle with at_end, is_word or a bound taken from simple_end or find_word.
    std::string_view token_text(std::size_t i) const {
        return text_.substr(tokens_[i].begin, tokens_[i].end - tokens_[i].begin);
    }
    // The text from token `from` to the token before `to`, as written.
    std::string_view slice(std::size_t from, std::size_t to) const {
        // An empty or reversed range gives an empty text, which is how absent parts such as the
        // value of a bare RETURN come out. `to` is exclusive and may equal the token count, but
        // must not exceed it.
        if (from >= to || from >= tokens_.size()) return {};
        return text_.substr(tokens_[from].begin, tokens_[to - 1].end - tokens_[from].begin);
    }
    // Keeps the first message, since that one is nearest to the cause, and later calls while
    // unwinding do not replace it. It returns false so that a bool method can report and leave in
    // one statement.
    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    // First token from `from` that is the word `target` at parenthesis and CASE level 0, before
    // the statement's semicolon; kNone when there is none.
    std::size_t find_word(std::size_t from, std::string_view target) const {
        int parens = 0;
        int cases = 0;
        for (std::size_t i = from; i < tokens_.size(); ++i) {
            const PlToken& t = tokens_[i];
            // A semicolon stops the search even inside parentheses, so a missing THEN or LOOP is
            // noticed at the end of its own statement instead of matching a word of a later one.
            if (t.kind == PlTokenKind::Semicolon) return kNone;
            if (t.kind == PlTokenKind::Symbol) {
                if (t.upper == "(") ++parens;
                if (t.upper == ")") --parens;
                continue;
            }
            if (t.kind != PlTokenKind::Word || parens != 0) continue;
            // Tested only outside CASE expressions, so their own WHEN and THEN are passed over. In
            // "IF CASE WHEN a THEN 1 END = 1 THEN", searched from the token after IF, CASE raises
            // the level to 1, the first THEN is skipped, END brings it back to 0, and the second
            // THEN is returned.
            if (cases == 0 && t.upper == target) return i;
            if (t.upper == "CASE") ++cases;
            if (t.upper == "END" && cases > 0) --cases;
        }
        return kNone;
    }

    // End (exclusive) of the simple statement at `from`: its semicolon, or an END / ELSIF that
    // closes the enclosing construct when the semicolon was left out.
    std::size_t simple_end(std::size_t from) const {
        int parens = 0;
        int cases = 0;
        for (std::size_t i = from; i < tokens_.size(); ++i) {
            const PlToken& t = tokens_[i];
            // A semicolon inside open parentheses does not end the statement. The test is <= 0 and
            // not == 0 so that a stray ")", which makes the count negative, cannot hide the
            // semicolon.
            if (t.kind == PlTokenKind::Semicolon && parens <= 0) return i;
            if (t.kind == PlTokenKind::Symbol) {
                if (t.upper == "(") ++parens;
                if (t.upper == ")") --parens;
                continue;
            }
            if (t.kind != PlTokenKind::Word || parens != 0) continue;
            // A CASE may open the text (x := CASE ... END); an END there closes something else.
            if (t.upper == "CASE") ++cases;
            // The first token is never taken as the end. A statement parsed from pos_ therefore
            // covers at least one token, and parse_list, which has already skipped semicolons, is
            // sure to move forward. A CASE at this place has been counted by now, so its END is
            // matched.
            if (i == from) continue;
            if (t.upper == "END") {
                if (cases == 0) return i;
                --cases;
            }
            if (t.upper == "ELSIF" && cases == 0) return i;
        }
        // Without a semicolon or a closing word the statement runs to the end of the text, so the
        // last one may leave its semicolon out. An unclosed "(" leads here too.
        return tokens_.size();
    }
    // Moves past the statement that ends at `end` and its semicolon.
    void finish_at(std::size_t end) {
        pos_ = end;
        if (semicolon_at(pos_)) ++pos_;
    }
    void skip_semicolon() {
        if (semicolon_at(pos_)) ++pos_;
    }

    // Pieces of tokens [from, to) at parenthesis level 0 between commas, as texts.
    std::vector<std::string_view> split_commas(std::size_t from, std::size_t to) const {
        std::vector<std::string_view> out;
        int parens = 0;
        std::size_t start = from;
        for (std::size_t i = from; i < to; ++i) {
            if (symbol_at(i, "(")) ++parens;
            if (symbol_at(i, ")")) --parens;
            // Only commas outside parentheses separate: "a, f(b, c)" gives "a" and "f(b, c)".
            // Pieces run from the start of a token to the end of one, so they have no blanks
            // around them.
            if (parens == 0 && symbol_at(i, ",")) {
                out.push_back(slice(start, i));
                start = i + 1;
            }
        }
        // The last piece has no comma after it and is added here. An empty range gives no pieces
        // at all, while a trailing comma gives an empty last piece, which callers may have to
        // refuse.
        if (from < to) out.push_back(slice(start, to));
        return out;
    }

    // The ")" that closes the "(" at token `open`, or kNone.
    std::size_t closing_paren(std::size_t open) const {
        int parens = 0;
        for (std::size_t i = open; i < tokens_.size(); ++i) {
            if (symbol_at(i, "(")) ++parens;
            // The count falls to 0 only at the partner of the first "(", so in "(a, (b))" the
            // inner ")" brings it from 2 to 1 and the outer one is returned. `open` must be the
            // index of a "(".
            if (symbol_at(i, ")") && --parens == 0) return i;
        }
        return kNone;
    }

    // The argument expressions of `name(args)` when the "(" at `open` closes just before
    // `end`; false when it does not.
    bool read_arguments(std::size_t open, std::size_t end, std::vector<PlExpr>& args) const {
        // Refuses text after the list: with "f(3) + 1" the parenthesis closes before the last
        // token, so this is not a plain call. `args` is untouched in that case, and the caller can
        // go on to another reading.
        if (closing_paren(open) != end - 1) return false;
        // "()" spans exactly two tokens, so end - open is 2 and there are no arguments. With "(a)"
        // it is 3 and the split runs.
        if (end - open > 2) {
            for (std::string_view arg : split_commas(open + 1, end - 1)) args.emplace_back(arg);
        }
        return true;
    }

    // ---- blocks ----

    // A block; `declarations_open` when its declarations start at once, without DECLARE (the
    // body of a local subprogram after IS or AS).
    std::optional<PlBlock> parse_block(int depth, bool declarations_open = false) {
        PlBlock block;
        if (declarations_open || word("DECLARE")) {
            if (!declarations_open) ++pos_;
            if (!parse_declarations(block, depth)) return std::nullopt;
        }
        // Only the outermost text can get here without BEGIN: nested blocks are entered on DECLARE
        // or BEGIN, and parse_declarations succeeds only when it stands on BEGIN. Such text is a
        // bare statement list, and a word that ends the list is left for parse_outermost to
        // report.
        if (!word("BEGIN")) {
            if (!parse_list(block.body, depth)) return std::nullopt;
            return block;
        }
        ++pos_;
        if (!parse_list(block.body, depth)) return std::nullopt;
        if (word("EXCEPTION")) {
            ++pos_;
            if (!parse_handlers(block, depth)) return std::nullopt;
        }
        if (word("END")) {
            ++pos_;
            // The name after END is skipped without being compared with anything. Words in
            // kListEnds are not taken as a name, because they belong to the construct around this
            // block.
            if (is_word(pos_) && !one_of(tokens_[pos_].upper, kListEnds)) ++pos_;  // END label
            skip_semicolon();
        } else if (!at_end(pos_)) {
            fail("syntax error at or near \"" + std::string(token_text(pos_)) + "\"");
            return std::nullopt;
        }
        return block;
    }

    // Cuts the section into declarations and gives each to parse_declaration, until pos_ stands on
    // BEGIN. Subprograms are taken first because their bodies hold semicolons that would break the
    // cut. The last declaration may lack its semicolon, as a BEGIN outside parentheses ends it as
    // well.
    bool parse_declarations(PlBlock& block, int depth) {
        while (!word("BEGIN")) {
            if (at_end(pos_)) return fail("DECLARE without BEGIN");
            if (word("PROCEDURE") || word("FUNCTION")) {
                if (!parse_local_routine(block, depth)) return false;
                continue;
            }
            std::size_t end = pos_;
            int parens = 0;
            while (!at_end(end) && !(semicolon_at(end) && parens == 0)) {
                if (symbol_at(end, "(")) ++parens;
                if (symbol_at(end, ")")) --parens;
                if (parens == 0 && word_at(end, "BEGIN") && end > pos_) break;
                ++end;
            }
            if (end > pos_) parse_declaration(pos_, end, block);
            finish_at(end);
        }
        return true;
    }

    // PROCEDURE|FUNCTION name [(parameters)] [RETURN type] IS|AS [declarations] BEGIN ... END
    // [name]; a header ended by ";" (a forward declaration) declares nothing.
    bool parse_local_routine(PlBlock& block, int depth) {
        // Needed besides the check in parse_list: a subprogram can declare another before any
        // statement list is reached, so this recursion would otherwise have no limit.
        if (depth > kMaxPlNesting) {
            return fail("statements nested deeper than " + std::to_string(kMaxPlNesting) +
                        " levels");
        }
        const bool is_function = word("FUNCTION");
        if (!is_word(pos_ + 1)) return fail("Missing procedure/function name");
        auto routine = std::make_shared<StoredRoutine>();
        routine->name = to_lower_ascii(token_text(pos_ + 1));
        routine->is_function = is_function;
        std::size_t i = pos_ + 2;
        if (symbol_at(i, "(")) {
            const std::size_t close = closing_paren(i);
            if (close == kNone) return fail("Unmatched parenthesis in parameter list");
            routine->params = parse_routine_params(slice(i + 1, close));
            i = close + 1;
        }
        // Only the first word of the type is kept. For "FUNCTION f RETURN NUMBER(10, 2) IS"
        // return_type is "NUMBER", and the scan below passes over "(10, 2)" on its way to IS.
        if (is_function && (word_at(i, "RETURN") || word_at(i, "RETURNS")) && is_word(i + 1)) {
            routine->return_type = tokens_[i + 1].upper;
            i += 2;
        }
        // Clauses such as DETERMINISTIC change nothing here.
        while (!at_end(i) && !word_at(i, "IS") && !word_at(i, "AS") && !semicolon_at(i)) ++i;
        if (!word_at(i, "IS") && !word_at(i, "AS")) {
            finish_at(i);
            return true;
        }
        pos_ = i + 1;
        // The second argument says that declarations begin at once, so the body is read up to its
        // BEGIN without a DECLARE. The call also takes the closing END, the repeated name and the
        // semicolon, which leaves pos_ at the next declaration.
        std::optional<PlBlock> body = parse_block(depth + 1, true);
        if (!body) return false;
        routine->block = std::make_shared<const PlBlock>(std::move(*body));
        PlDeclaration d;
        d.kind = PlDeclaration::Kind::Routine;
        d.name = routine->name;
        d.routine = std::move(routine);
        block.decls.push_back(std::move(d));
        return true;
    }

    // A cursor's optional "(parameters)" at i, read into d.params: the index after it, or kNone
    // when the list does not close before `to`.
    std::size_t read_cursor_params(std::size_t i, std::size_t to, PlDeclaration& d) {
        if (!symbol_at(i, "(")) return i;
        const std::size_t close = closing_paren(i);
        // A list that closes at or beyond `to` would belong to later text, so the caller gets
        // kNone and drops the declaration.
        if (close == kNone || close >= to) return kNone;
        d.params = parse_routine_params(slice(i + 1, close));
        return close + 1;
    }

    // Tries the special forms first and the plain variable last, since a variable is any word
    // followed by something. A declaration that fits no form adds nothing to the block and raises
    // no error. Exception names are stored in upper case, to match handlers and RAISE; variable
    // and cursor names in lower case, to match assignments, FETCH and OPEN.
    void parse_declaration(std::size_t from, std::size_t to, PlBlock& block) {
        PlDeclaration d;
        if (word_at(from, "PRAGMA")) {
            if (!word_at(from + 1, "EXCEPTION_INIT") || !symbol_at(from + 2, "(")) return;
            const auto args = split_commas(from + 3, to - (symbol_at(to - 1, ")") ? 1 : 0));
            if (args.size() < 2) return;
            std::string_view code = trim(args[1]);
            // std::from_chars accepts a minus sign but no plus sign, so a leading plus is removed
            // first.
            if (!code.empty() && code.front() == '+') code.remove_prefix(1);
            std::int32_t value = 0;
            const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
            if (ec != std::errc() || end != code.data() + code.size()) return;
            d.kind = PlDeclaration::Kind::ExceptionInit;
            d.name = to_upper_ascii(trim(args[0]));
            d.code = value;
            block.decls.push_back(std::move(d));
            return;
        }
        if (word_at(from, "CURSOR") && is_word(from + 1)) {
            // CURSOR name [(parameters)] IS query
            const std::size_t i = read_cursor_params(from + 2, to, d);
            // In this form IS or FOR must follow the name or the parameters directly. The form
            // with the name first, below, passes over other words until it finds one of them.
            if (i == kNone || (!word_at(i, "IS") && !word_at(i, "FOR"))) return;
            d.kind = PlDeclaration::Kind::Cursor;
            d.name = to_lower_ascii(token_text(from + 1));
            d.query = std::string(slice(i + 1, to));
            block.decls.push_back(std::move(d));
            return;
        }
        if (to - from < 2 || !is_word(from)) return;
        d.name = to_lower_ascii(token_text(from));
        // Points at the place where CURSOR would stand, after the optional SCROLL words. Plain
        // SCROLL is only stepped over; NO SCROLL is the option that gets recorded.
        std::size_t cursor_word = from + 1;
        if (word_at(cursor_word, "NO") && word_at(cursor_word + 1, "SCROLL")) {
            d.type = std::string(kNoScroll);  // a cursor's "type": its scroll option
            cursor_word += 2;
        } else if (word_at(cursor_word, "SCROLL")) {
            ++cursor_word;
        }
        if (word_at(cursor_word, "CURSOR")) {
            // name [[NO] SCROLL] CURSOR (parameters) FOR query
            std::size_t i = read_cursor_params(cursor_word + 1, to, d);
            if (i == kNone) return;
            while (i < to && !word_at(i, "FOR") && !word_at(i, "IS")) ++i;
            d.kind = PlDeclaration::Kind::Cursor;
            d.query = std::string(slice(i + 1, to));
            block.decls.push_back(std::move(d));
            return;
        }
        // EXCEPTION must be the whole rest of the declaration, so exactly two tokens.
        if (word_at(from + 1, "EXCEPTION") && to == from + 2) {
            d.kind = PlDeclaration::Kind::Exception;
            d.name = to_upper_ascii(d.name);
            block.decls.push_back(std::move(d));
            return;
        }
        // Everything up to := or DEFAULT counts as the type, qualifiers included. "n CONSTANT
        // INTEGER := 3" gives type "CONSTANT INTEGER" and initial value "3"; without an initial
        // value the type runs to the end and init stays as it was.
        std::size_t type_end = from + 1;
        while (type_end < to && !symbol_at(type_end, ":=") && !word_at(type_end, "DEFAULT")) {
            ++type_end;
        }
        d.type = to_upper_ascii(slice(from + 1, type_end));
        if (type_end < to) d.init = PlExpr(slice(type_end + 1, to));
        block.decls.push_back(std::move(d));
    }

    bool parse_handlers(PlBlock& block, int depth) {
        while (word("WHEN")) {
            const std::size_t then = find_word(pos_ + 1, "THEN");
            if (then == kNone) return fail("exception handler without THEN");
            PlHandler handler;
            std::size_t start = pos_ + 1;
            // Runs up to and including THEN, so that the last name is stored by the same code as
            // those before an OR. "WHEN no_data_found OR too_many_rows THEN" gives NO_DATA_FOUND
            // and TOO_MANY_ROWS.
            for (std::size_t i = start; i <= then; ++i) {
                if (i == then || word_at(i, "OR")) {
                    if (i > start) handler.names.push_back(to_upper_ascii(slice(start, i)));
                    start = i + 1;
                }
            }
            pos_ = then + 1;
            // WHEN is one of kListEnds, so the body stops by itself at the next handler, and the
            // loop goes on from there.
            if (!parse_list(handler.body, depth)) return false;
            block.handlers.push_back(std::move(handler));
        }
        return true;
    }

    // ---- statement lists ----

    bool parse_list(PlStatements& out, int depth) {
        // Nested statements come back through this method with a greater depth, so the check keeps
        // deeply nested input from using up the call stack.
        if (depth > kMaxPlNesting) {
            return fail("statements nested deeper than " + std::to_string(kMaxPlNesting) +
                        " levels");
        }
        std::string pending_label;
        while (true) {
            while (semicolon_at(pos_)) ++pos_;
            // The ending word is not consumed. Whoever asked for the list decides whether it fits,
            // for instance parse_else for ELSE or expect_end for END.
            if (at_end(pos_) || (is_word(pos_) && one_of(tokens_[pos_].upper, kListEnds))) {
                return true;
            }
            PlStatement statement;
            if (!parse_statement(statement, depth)) return false;
            const bool loop = statement.kind == PlKind::Loop || statement.kind == PlKind::While ||
                              statement.kind == PlKind::ForRange ||
                              statement.kind == PlKind::ForQuery ||
                              statement.kind == PlKind::ForCursor;
            // A loop takes the label written directly before it, so that EXIT and CONTINUE can
            // name it. Any other statement in between clears the label: in "<<a>> NULL; LOOP" the
            // loop has none. The label also stays in the list as a statement of its own, where
            // GOTO looks for it.
            if (loop) statement.label = pending_label;
            pending_label = statement.kind == PlKind::Label ? statement.label : std::string();
            out.push_back(std::move(statement));
        }
    }

    // Chooses the form by the first word, and by a few tokens after it where the word alone does
    // not decide. Whatever matches no form falls through to parse_sql, so ordinary SQL needs no
    // list of its own here. Order matters: the tests for keywords come before the one for an
    // assignment.
    bool parse_statement(PlStatement& s, int depth) {
        if (symbol_at(pos_, "<<")) return parse_label(s);
        if (!is_word(pos_)) return parse_sql(s);
        // A reference into tokens_, which does not change after construction, so it stays valid
        // while pos_ moves.
        const std::string& w = tokens_[pos_].upper;
        if (w == "NULL" && (semicolon_at(pos_ + 1) || at_end(pos_ + 1))) {
            finish_at(pos_ + 1);
            return true;
        }
        if (w == "IF") return parse_if(s, depth);
        if (w == "CASE") return parse_case(s, depth);
        if (w == "LOOP") {
            s.kind = PlKind::Loop;
            ++pos_;
            return parse_loop_body(s, depth);
        }
        if (w == "WHILE") return parse_while(s, depth);
        if (w == "FOR") return parse_for(s, depth);
        if (w == "EXIT" || w == "CONTINUE") return parse_exit(s, w == "EXIT");
        if (w == "RETURN") {
            const std::size_t end = simple_end(pos_ + 1);
            // RETURN QUERY and RETURN NEXT add rows to a set the routine returns, which no
            // routine here does; refused when the routine is made rather than run wrong.
            for (const std::string_view form : {"QUERY", "NEXT"}) {
                // Something must follow the word, so "RETURN next;" still returns a variable
                // called next: there `end` is pos_ + 2 and the test fails.
                if (word_at(pos_ + 1, form) && end > pos_ + 2) {
                    return fail("RETURN " + std::string(form) + std::string(kNotSupported));
                }
            }
            s.kind = PlKind::Return;
            s.expr = PlExpr(slice(pos_ + 1, end));
            finish_at(end);
            return true;
        }
        if (w == "GOTO" && is_word(pos_ + 1)) {
            s.kind = PlKind::Goto;
            s.label = std::string(token_text(pos_ + 1));
            finish_at(simple_end(pos_ + 1));
            return true;
        }
        if (w == "RAISE") return parse_raise(s);
        // DIAGNOSTICS may come one or two tokens after GET, as CURRENT or STACKED can stand
        // between them.
        if (w == "GET" && (word_at(pos_ + 1, "DIAGNOSTICS") || word_at(pos_ + 2, "DIAGNOSTICS"))) {
            return parse_get_diagnostics(s);
        }
        if (w == "RAISE_APPLICATION_ERROR") return parse_app_error(s);
        if (w == "DECLARE" || w == "BEGIN") return parse_nested_block(s, depth, w == "DECLARE");
        if (w == "SELECT") return parse_select(s);
        // EXECUTE IMMEDIATE is not taken here and goes on to parse_sql, which keeps it as text.
        if (w == "EXECUTE" && !word_at(pos_ + 1, "IMMEDIATE")) return parse_execute(s);
        if (w == "FETCH" || w == "MOVE") return parse_fetch(s, w == "MOVE");
        if ((w == "OPEN" || w == "CLOSE") && is_word(pos_ + 1)) return parse_open_close(s, w);
        if (w == "COMMIT" || w == "ROLLBACK") {
            const std::size_t end = simple_end(pos_);
            // Only the bare word, or the word with WORK or TRANSACTION, is taken. Longer forms
            // such as "ROLLBACK TO sp" have more tokens and go on as SQL.
            if (end == pos_ + 1 || (end == pos_ + 2 && (word_at(pos_ + 1, "WORK") ||
                                                        word_at(pos_ + 1, "TRANSACTION")))) {
                s.kind = w == "COMMIT" ? PlKind::Commit : PlKind::Rollback;
                finish_at(end);
                return true;
            }
        }
        if (w == "PERFORM") {
            const std::size_t end = simple_end(pos_ + 1);
            s.kind = PlKind::Sql;
            // "PERFORM f(1)" is stored as "SELECT f(1)", an ordinary SQL statement from here on.
            s.text = "SELECT " + std::string(slice(pos_ + 1, end));
            finish_at(end);
            return true;
        }
        std::size_t target_end = pos_ + 1;
        // A target is a variable or one field of a record, so "rec.f := 1" sets name to "rec.f".
        // Words such as OPEN and CLOSE are taken above only when another word follows, which is
        // why "open := 1" still arrives here as an assignment.
        if (symbol_at(target_end, ".") && is_word(target_end + 1)) target_end += 2;
        if (symbol_at(target_end, ":=")) {
            const std::size_t end = simple_end(target_end + 1);
            s.kind = PlKind::Assign;
            s.name = to_lower_ascii(slice(pos_, target_end));
            s.expr = PlExpr(slice(target_end + 1, end));
            finish_at(end);
            return true;
        }
        return parse_sql(s);
    }

    // Also the way back for parsers that find their statement is not quite their form. It sets
    // kind and text anew and reads again from pos_, so such a parser must call it before moving
    // pos_.
    bool parse_sql(PlStatement& s) {
        const std::size_t end = simple_end(pos_);
        // A row a cursor stands on is no row of the table here: refused when the routine is
        // made rather than changing the wrong rows.
        for (std::size_t i = pos_; i + 2 < end; ++i) {
            if (word_at(i, "WHERE") && word_at(i + 1, "CURRENT") && word_at(i + 2, "OF")) {
                return fail("WHERE CURRENT OF" + std::string(kRefused));
            }
        }
        s.kind = PlKind::Sql;
        s.text = std::string(slice(pos_, end));
        finish_at(end);
        return true;
    }

    bool parse_label(PlStatement& s) {
        // "<<" without a word and ">>" after it is no label and is kept as SQL text.
        if (!is_word(pos_ + 1) || !symbol_at(pos_ + 2, ">>")) return parse_sql(s);
        s.kind = PlKind::Label;
        s.label = std::string(token_text(pos_ + 1));
        pos_ += 3;
        return true;
    }

    // END <word> [label] [;] closing IF, LOOP or CASE; a missing END at the end of the text
    // is accepted.
    bool expect_end(std::string_view what, bool allow_label) {
        if (at_end(pos_)) return true;
        if (!word("END") || !word(what, 1)) {
            return fail("missing END " + std::string(what) + " at or near \"" +
                        std::string(token_text(pos_)) + "\"");
        }
        pos_ += 2;
        // The name after END LOOP is skipped and not compared with the label of the loop. IF and
        // CASE pass false, so a word after their END is left as the start of the next statement.
        if (allow_label && is_word(pos_) && !one_of(tokens_[pos_].upper, kListEnds)) ++pos_;
        skip_semicolon();
        return true;
    }

    bool parse_if(PlStatement& s, int depth) {
        s.kind = PlKind::If;
        do {
            if (!parse_branch(s, depth, "IF without THEN")) return false;
        } while (word("ELSIF") || word("ELSEIF"));
        return parse_else(s, depth) && expect_end("IF", false);
    }

    bool parse_case(PlStatement& s, int depth) {
        s.kind = PlKind::Case;
        const std::size_t first_when = find_word(pos_ + 1, "WHEN");
        if (first_when == kNone) return fail("CASE without WHEN");
        // A CASE with no operand has WHEN as its next token, so the slice is empty, and an empty
        // expr marks the form whose branches are conditions. "CASE x WHEN 1 THEN" stores "x". The
        // search starts after the statement's own CASE, which would otherwise be counted as a
        // nested one.
        s.expr = PlExpr(slice(pos_ + 1, first_when));
        pos_ = first_when;
        while (word("WHEN")) {
            if (!parse_branch(s, depth, "CASE WHEN without THEN")) return false;
        }
        return parse_else(s, depth) && expect_end("CASE", false);
    }

    // One `<keyword> condition THEN statements` arm of an IF or CASE; pos_ is at the keyword.
    bool parse_branch(PlStatement& s, int depth, const char* missing_then) {
        // The condition must be located before pos_ moves, because the slice needs both ends. The
        // keyword itself is skipped and not checked, which lets IF, ELSIF and WHEN share this
        // method.
        const std::size_t then = find_word(pos_ + 1, "THEN");
        if (then == kNone) return fail(missing_then);
        PlBranch branch;
        branch.cond = PlExpr(slice(pos_ + 1, then));
        pos_ = then + 1;
        if (!parse_list(branch.body, depth + 1)) return false;
        s.branches.push_back(std::move(branch));
        return true;
    }

    bool parse_else(PlStatement& s, int depth) {
        if (!word("ELSE")) return true;
        ++pos_;
        return parse_list(s.else_body, depth + 1);
    }

    bool parse_loop_body(PlStatement& s, int depth) {
        if (!parse_list(s.body, depth + 1)) return false;
        return expect_end("LOOP", true);
    }

    bool parse_while(PlStatement& s, int depth) {
        const std::size_t loop = find_word(pos_ + 1, "LOOP");
        if (loop == kNone) return fail("WHILE without LOOP");
        s.kind = PlKind::While;
        s.expr = PlExpr(slice(pos_ + 1, loop));
        pos_ = loop + 1;
        return parse_loop_body(s, depth);
    }

    // Decides from the text between IN and LOOP what is looped over. ".." outside parentheses
    // makes it a range; otherwise a query word makes it a query, and a lone name or a call makes
    // it a cursor. The query words must be tested before the cursor, since SELECT is a word like
    // any name.
    bool parse_for(PlStatement& s, int depth) {
        if (!is_word(pos_ + 1) || !word_at(pos_ + 2, "IN")) return fail("FOR without IN");
        const std::size_t loop = find_word(pos_ + 3, "LOOP");
        if (loop == kNone) return fail("FOR without LOOP");
        s.name = to_lower_ascii(token_text(pos_ + 1));
        std::size_t from = pos_ + 3;
        if (word_at(from, "REVERSE")) {
            s.reverse = true;
            ++from;
        }
        std::size_t dots = kNone;
        int parens = 0;
        for (std::size_t i = from; i < loop; ++i) {
            if (symbol_at(i, "(")) ++parens;
            if (symbol_at(i, ")")) --parens;
            if (parens == 0 && symbol_at(i, "..")) {
                dots = i;
                break;
            }
        }
        pos_ = loop + 1;
        // "FOR i IN REVERSE 1..3 LOOP" gives expr "1", expr2 "3" and reverse set. The bounds stay
        // in the order written.
        if (dots != kNone) {
            s.kind = PlKind::ForRange;
            s.expr = PlExpr(slice(from, dots));
            s.expr2 = PlExpr(slice(dots + 1, loop));
        } else if (word_at(from, "SELECT") || word_at(from, "WITH") || word_at(from, "EXECUTE")) {
            // EXECUTE: the query is built when the loop starts, its USING values bound then.
            if (word_at(from, "EXECUTE") && !check_dynamic(from, loop, false)) return false;
            s.kind = PlKind::ForQuery;
            s.text = std::string(slice(from, loop));
        } else if (symbol_at(from, "(") &&
                   (word_at(from + 1, "SELECT") || word_at(from + 1, "WITH")) &&
                   symbol_at(loop - 1, ")")) {
            s.kind = PlKind::ForQuery;
            s.text = std::string(slice(from + 1, loop - 1));
        } else if (is_word(from) &&
                   (loop == from + 1 ||
                    (symbol_at(from + 1, "(") && read_arguments(from + 1, loop, s.args)))) {
            // A cursor, with its arguments; a name that is no cursor when the loop starts is
            // the upper bound of a range from 1.
            s.kind = PlKind::ForCursor;
            // Both readings are stored, as only the running code knows what the name is: "FOR i IN
            // n LOOP" keeps cursor "n" and also the range "1" to "n". With "f(3) + 1"
            // read_arguments fails, and the range below is the only reading.
            s.cursor = to_lower_ascii(token_text(from));
            s.expr = PlExpr("1");
            s.expr2 = PlExpr(slice(from, loop));
        } else {
            s.kind = PlKind::ForRange;
            s.expr = PlExpr("1");
            s.expr2 = PlExpr(slice(from, loop));
        }
        return parse_loop_body(s, depth);
    }

    bool parse_exit(PlStatement& s, bool is_exit) {
        s.kind = is_exit ? PlKind::Exit : PlKind::Continue;
        ++pos_;
        const std::size_t end = simple_end(pos_);
        // "EXIT outer WHEN x > 3" gives label "outer" and condition "x > 3". The label keeps its
        // letter case, as it does in parse_label, so the two can be compared as they are.
        if (pos_ < end && is_word(pos_) && !word("WHEN")) s.label = std::string(token_text(pos_++));
        if (pos_ < end && word("WHEN")) s.expr = PlExpr(slice(pos_ + 1, end));
        finish_at(end);
        return true;
    }

    // RAISE; RAISE name; RAISE [level] 'format' [, args] [USING ...]; RAISE [level]
    // condition_name | SQLSTATE 'code' [USING ...]; RAISE [level] USING option = expr, ...
    bool parse_raise(PlStatement& s) {
        const std::size_t end = simple_end(pos_ + 1);
        std::size_t from = pos_ + 1;
        if (from == end) {
            s.kind = PlKind::Raise;
            finish_at(end);
            return true;
        }
        const bool level = is_word(from) && (one_of(tokens_[from].upper, kNoticeLevels) ||
                                             tokens_[from].upper == "EXCEPTION");
        if (level && from + 1 == end) return parse_sql(s);  // RAISE NOTICE with nothing after
        if (!level && end == from + 1 && is_word(from)) {
            // A declared exception, a predefined name or a condition name: told when raised.
            s.kind = PlKind::Raise;
            s.name = tokens_[from].upper;
            finish_at(end);
            return true;
        }
        s.kind = PlKind::RaiseException;
        if (level) {
            if (tokens_[from].upper != "EXCEPTION") s.kind = PlKind::RaiseNotice;
            s.label = tokens_[from].upper;
            ++from;
        }
        // The format or condition ends where USING begins, and the options are read apart. Without
        // USING this stays at `end`.
        std::size_t args_end = end;
        for (std::size_t i = from; i < end; ++i) {
            if (word_at(i, "USING")) {
                args_end = i;
                break;
            }
        }
        if (from < args_end && tokens_[from].kind == PlTokenKind::String &&
            token_text(from).front() == '\'') {
            s.text = unquote_literal(token_text(from));
            if (symbol_at(from + 1, ",")) {
                for (std::string_view arg : split_commas(from + 2, args_end)) {
                    s.args.emplace_back(arg);
                }
            }
        } else if (word_at(from, "SQLSTATE") && from + 2 == args_end &&
                   tokens_[from + 1].kind == PlTokenKind::String) {
            s.name = unquote_literal(token_text(from + 1));
            if (!is_sqlstate_text(s.name)) return fail("invalid SQLSTATE code");
        } else if (is_word(from) && from + 1 == args_end) {
            s.name = to_lower_ascii(token_text(from));
            if (!condition_sqlstate(s.name)) {
                return fail("unrecognized exception condition \"" + s.name + "\"");
            }
        } else if (from != args_end) {
            // Other text is kept as written, without unquoting. A string token that does not begin
            // with a single quote ends up here too.
            s.text = std::string(slice(from, args_end));
        }
        if (args_end < end && !parse_raise_options(s, args_end + 1, end)) return false;
        finish_at(end);
        return true;
    }

    // The `option = expr` clauses of RAISE ... USING, each at most once, and none that the
    // format or condition already gives.
    bool parse_raise_options(PlStatement& s, std::size_t from, std::size_t end) {
        static constexpr std::string_view kOptions[] = {
            "MESSAGE", "DETAIL", "HINT", "ERRCODE", "COLUMN", "CONSTRAINT", "DATATYPE", "TABLE",
            "SCHEMA"};
        // Filled first with what the statement already gives, so "RAISE EXCEPTION 'x' USING
        // MESSAGE = 'y'" fails as a repeated option in the same way as two MESSAGE clauses.
        std::vector<std::string> given;
        if (!s.text.empty()) given.emplace_back("MESSAGE");
        if (!s.name.empty()) given.emplace_back("ERRCODE");
        for (std::string_view clause : split_commas(from, end)) {
            // The clause is split into tokens again, so token offsets count from the start of the
            // clause. For "ERRCODE = '22012'" the value is all the text from the third token on.
            // At least three tokens are required, which also refuses the empty piece left by a
            // trailing comma.
            const std::vector<PlToken> tokens = tokenize_plsql(clause);
            if (tokens.size() < 3 || tokens[0].kind != PlTokenKind::Word ||
                !(tokens[1].upper == "=" || tokens[1].upper == ":=")) {
                return fail("syntax error at or near \"" + std::string(trim(clause)) + "\"");
            }
            const std::string& name = tokens[0].upper;
            if (!one_of(name, kOptions)) {
                return fail("unrecognized RAISE statement option \"" + to_lower_ascii(name) +
                            "\"");
            }
            if (std::find(given.begin(), given.end(), name) != given.end()) {
                return fail("RAISE option already specified: " + name);
            }
            given.push_back(name);
            s.options.push_back(PlOption{name, PlExpr(clause.substr(tokens[2].begin))});
        }
        return true;
    }

    // GET [CURRENT | STACKED] DIAGNOSTICS target {= | :=} item [, ...]. The items PostgreSQL
    // answers with its own call stack's text (PG_CONTEXT, PG_EXCEPTION_CONTEXT) are refused
    // here, when the routine is made.
    bool parse_get_diagnostics(PlStatement& s) {
        static constexpr std::string_view kCurrentItems[] = {"ROW_COUNT"};
        static constexpr std::string_view kStackedItems[] = {
            "RETURNED_SQLSTATE", "MESSAGE_TEXT",    "PG_EXCEPTION_DETAIL", "PG_EXCEPTION_HINT",
            "COLUMN_NAME",       "CONSTRAINT_NAME", "PG_DATATYPE_NAME",    "TABLE_NAME",
            "SCHEMA_NAME"};
        static constexpr std::string_view kContextItems[] = {"PG_CONTEXT",
                                                             "PG_EXCEPTION_CONTEXT"};
        const std::size_t end = simple_end(pos_);
        std::size_t i = pos_ + 1;
        s.kind = PlKind::GetDiagnostics;
        if (word_at(i, "STACKED") || word_at(i, "CURRENT")) {
            // The field that means a backward FOR loop elsewhere says STACKED here, and it selects
            // the list of permitted items below.
            s.reverse = word_at(i, "STACKED");
            ++i;
        }
        if (!word_at(i, "DIAGNOSTICS")) return parse_sql(s);
        for (std::string_view clause : split_commas(i + 1, end)) {
            const std::vector<PlToken> tokens = tokenize_plsql(clause);
            const bool shaped = tokens.size() == 3 && tokens[0].kind == PlTokenKind::Word &&
                                (tokens[1].upper == "=" || tokens[1].upper == ":=") &&
                                tokens[2].kind == PlTokenKind::Word;
            if (!shaped) {
                return fail("syntax error at or near \"" + std::string(trim(clause)) + "\"");
            }
            const std::string& item = tokens[2].upper;
            if (one_of(item, kContextItems)) {
                return fail("GET DIAGNOSTICS " + item + std::string(kRefused));
            }
            const bool allowed = s.reverse ? one_of(item, kStackedItems)
                                           : one_of(item, kCurrentItems);
            // A known item in the wrong kind of statement gets its own message, so ROW_COUNT in a
            // STACKED statement is told apart from a misspelt name.
            if (!allowed && (one_of(item, kStackedItems) || one_of(item, kCurrentItems))) {
                return fail("diagnostics item " + item + " is not allowed in GET " +
                            (s.reverse ? "STACKED" : "CURRENT") + " DIAGNOSTICS");
            }
            if (!allowed) return fail("unrecognized GET DIAGNOSTICS item at or near \"" +
                                      std::string(clause.substr(tokens[2].begin)) + "\"");
            // targets and options grow together: target i receives the item named by option i,
            // whose expression stays empty. They must be filled in the same step.
            s.targets.push_back(to_lower_ascii(clause.substr(0, tokens[0].end)));
            s.options.push_back(PlOption{item, PlExpr()});
        }
        finish_at(end);
        return true;
    }

    bool parse_app_error(PlStatement& s) {
        const std::size_t end = simple_end(pos_ + 1);
        s.kind = PlKind::RaiseAppError;
        std::vector<std::string_view> args;
        if (symbol_at(pos_ + 1, "(") && symbol_at(end - 1, ")"))
            args = split_commas(pos_ + 2, end - 1);
        // Arguments after the second are not kept. With fewer than two, or without a parenthesised
        // list that fills the statement, the default code and text are used.
        if (args.size() >= 2) {
            s.expr = PlExpr(args[0]);
            s.expr2 = PlExpr(args[1]);
        } else {
            s.expr = PlExpr("-20000");
            s.expr2 = PlExpr("'User-defined error'");
        }
        finish_at(end);
        return true;
    }

    bool parse_nested_block(PlStatement& s, int depth, bool declare) {
        std::optional<PlBlock> block = parse_block(depth + 1);
        if (!block) {
            // The prefix is put on by writing error_ directly, because fail would keep the message
            // already there. The test at position 0 keeps it from being repeated when several
            // DECLARE blocks are nested.
            if (declare && error_.rfind("nested block parse error: ", 0) != 0) {
                error_ = "nested block parse error: " + error_;
            }
            return false;
        }
        s.kind = PlKind::Block;
        s.block = std::make_shared<const PlBlock>(std::move(*block));
        return true;
    }

    // SELECT ... INTO targets FROM ...: the query without its INTO clause.
    bool parse_select(PlStatement& s) {
        const std::size_t end = simple_end(pos_);
        const std::size_t into = find_word(pos_ + 1, "INTO");
        // find_word stops at a semicolon but simple_end also at a closing END, so when the
        // semicolon was left out the INTO found may belong to later text. The same holds for the
        // FROM below.
        if (into == kNone || into >= end) return parse_sql(s);
        std::size_t from = find_word(into + 1, "FROM");
        if (from == kNone || from > end) from = end;
        std::size_t first_target = into + 1;
        if (word_at(first_target, "STRICT")) {
            s.strict = true;
            ++first_target;
        }
        s.kind = PlKind::SelectInto;
        for (std::string_view target : split_commas(first_target, from)) {
            s.targets.push_back(to_lower_ascii(trim(target)));
        }
        // "SELECT a, b INTO x, y FROM t" becomes the query "SELECT a, b FROM t" with targets x and
        // y. Without FROM, "SELECT 1 INTO n" leaves "SELECT 1".
        s.text = std::string(slice(pos_, into));
        if (from < end) s.text += " " + std::string(slice(from, end));
        finish_at(end);
        return true;
    }

    // FETCH [direction] [FROM | IN] c INTO targets, and MOVE [direction] [FROM | IN] c. A
    // direction is NEXT, PRIOR, FIRST, LAST, ABSOLUTE n, RELATIVE n, FORWARD [n | ALL] or
    // BACKWARD [n | ALL] (ALL for MOVE only), as PostgreSQL reads them.
    bool parse_fetch(PlStatement& s, bool move) {
        const std::size_t end = simple_end(pos_);
        const std::size_t into = move ? end : find_word(pos_ + 1, "INTO");
        if (into == kNone || into > end || into < pos_ + 2 || !is_word(into - 1)) {
            return parse_sql(s);
        }
        // The cursor name is found from the back, as the word just before INTO, or the last word
        // for MOVE. What lies between the verb and the name, less FROM or IN, is the direction:
        // "FETCH NEXT FROM c INTO x" leaves NEXT, and "FETCH c INTO x" leaves nothing, so s.name
        // stays empty.
        const std::size_t name_at = into - 1;
        std::size_t direction_end = name_at;
        if (word_at(name_at - 1, "FROM") || word_at(name_at - 1, "IN")) --direction_end;
        s.kind = PlKind::Fetch;
        s.cursor = to_lower_ascii(token_text(name_at));
        std::size_t i = pos_ + 1;
        if (i < direction_end && is_word(i) &&
            (one_of(tokens_[i].upper, kFetchDirections) ||
             one_of(tokens_[i].upper, kCountedDirections))) {
            s.name = tokens_[i++].upper;
        }
        if (i < direction_end && word_at(i, "ALL")) {
            if (!move) return fail(std::string(kFetchMany));
            if (s.name != "FORWARD" && s.name != "BACKWARD") s.name = "FORWARD";
            s.expr = PlExpr("ALL");
            ++i;
        } else if (i < direction_end) {
            if (one_of(s.name, kFetchDirections)) {
                return fail("syntax error at or near \"" + std::string(token_text(i)) + "\"");
            }
            // Must happen before the test below, so that "FETCH 5 FROM c INTO x" counts as FORWARD
            // with a count and is refused, while "MOVE 5 FROM c" is stored as FORWARD 5. ABSOLUTE
            // and RELATIVE keep their count in a FETCH, as they lead to a single row.
            if (s.name.empty()) s.name = "FORWARD";  // a count alone
            s.expr = PlExpr(slice(i, direction_end));
            i = direction_end;
        }
        if (!move && !s.expr.empty() && (s.name == "FORWARD" || s.name == "BACKWARD")) {
            // As PostgreSQL reads it: a FETCH with a count may take several rows.
            return fail(std::string(kFetchMany));
        }
        if (!move) {
            for (std::string_view target : split_commas(into + 1, end)) {
                s.targets.push_back(to_lower_ascii(trim(target)));
            }
        }
        finish_at(end);
        return true;
    }

    // EXECUTE expression [INTO [STRICT] targets] [USING values]: kept as its text, read again
    // when it runs (plsql/dynamic_sql.h); its form is checked now.
    bool parse_execute(PlStatement& s) {
        const std::size_t end = simple_end(pos_);
        if (!check_dynamic(pos_, end, true)) return false;
        return parse_sql(s);
    }

    // Whether tokens [from, to) are a dynamic EXECUTE that runs; fails with its error.
    bool check_dynamic(std::size_t from, std::size_t to, bool into_allowed) {
        const Result<PlDynamic> dynamic = read_dynamic_execute(slice(from, to), into_allowed);
        return dynamic ? true : fail(dynamic.error());
    }

    bool parse_open_close(PlStatement& s, std::string_view w) {
        const std::size_t end = simple_end(pos_);
        s.kind = w == "OPEN" ? PlKind::Open : PlKind::Close;
        s.cursor = to_lower_ascii(token_text(pos_ + 1));
        std::size_t for_at = pos_ + 2;
        if (word_at(for_at, "NO") && word_at(for_at + 1, "SCROLL")) {
            for_at += 2;
        } else if (word_at(for_at, "SCROLL")) {
            ++for_at;
        }
        if (s.kind == PlKind::Open && word_at(for_at, "FOR")) {
            if (word_at(for_at + 1, "EXECUTE") && !check_dynamic(for_at + 1, end, false)) {
                return false;
            }
            // The text tells the two kinds of OPEN apart: it is set for a query given here and not
            // for a cursor declared earlier, which may have arguments instead.
            s.text = std::string(slice(for_at + 1, end));
        } else if (s.kind == PlKind::Open && symbol_at(pos_ + 2, "(")) {
            if (!read_arguments(pos_ + 2, end, s.args)) return parse_sql(s);
        } else if (end != pos_ + 2) {
            return parse_sql(s);
        }
        finish_at(end);
        return true;
    }

    // A view, not a copy, and the tokens hold offsets into it, so the caller's text must live as
    // long as the parser.
    std::string_view text_;
    std::vector<PlToken> tokens_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

Result<PlBlock> parse_plsql_block(std::string_view text) { return Parser(text).parse_outermost(); }

// Works from the message alone, so the wording used by the parser is part of the contract. It
// searches anywhere in the message, and a prefix such as the one for nested blocks does no harm.
// Refusals give 0A000, an unknown condition name 42704, and the rest 42601.
std::string plsql_parse_sqlstate(std::string_view message) {
    const bool refused = message.find(kRefused) != std::string_view::npos ||
                         message.find(kFetchMany) != std::string_view::npos;
    if (refused) return "0A000";
    if (message.find("unrecognized exception condition") != std::string_view::npos) {
        return "42704";
    }
    return "42601";
}

// Returns a view into `text`, valid only as long as that text, with the blanks inside the quotes
// kept. It gives nullopt when the trimmed text does not start with "$" or the opening tag is
// incomplete or never repeated.
std::optional<std::string_view> extract_dollar_body(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty() || t.front() != '$') return std::nullopt;
    const std::size_t close = t.find('$', 1);
    if (close == std::string_view::npos) return std::nullopt;
    // The tag includes both dollar signs: "$$" for an unnamed quote, "$fn$" for a named one. In
    // "$fn$ x $fn$" it has 4 characters, the search for the second one starts at index 4, and the
    // body is " x ". The body ends at the first repetition, and what follows it is ignored.
    const std::string_view tag = t.substr(0, close + 1);
    const std::size_t end = t.find(tag, tag.size());
    if (end == std::string_view::npos) return std::nullopt;
    return t.substr(tag.size(), end - tag.size());
}

}  // namespace kivdb
