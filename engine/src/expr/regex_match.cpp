// The regular-expression compiler (recursive descent to an instruction program) and the
// thread-set matcher that runs it.
#include "expr/regex_match.h"

#include <algorithm>
#include <array>
#include <memory>

#include "expr/functions/unicode_text.h"

namespace kivdb {

namespace {

// Turns a pattern into a small instruction program and runs that program over text. RegexCompiler
// first parses the pattern into a tree of Nodes, storing classes and counting groups in the Regex
// as it goes, then walks the tree to append instructions. search keeps a set of program positions
// and answers yes or no; find gives each thread its own capture positions and orders threads by
// priority. Both move one character at a time and use ThreadSet to enter an instruction at most
// once per step, which bounds the work. Matching only reads the Regex, since its working state is
// local to the call.
constexpr int kMaxNesting = 100;           // parentheses inside parentheses
constexpr std::uint32_t kMaxRepeat = 255;  // the largest bound of {m,n}
// Counted repeats copy their body, so nesting multiplies the size: ((a{100}){100}){100} would ask
// for over a million instructions.
constexpr std::size_t kMaxProgram = 100'000;

std::uint32_t fold_ascii(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

struct Node;
using NodePtr = std::unique_ptr<Node>;

enum class Kind : std::uint8_t {
    Empty, Char, Any, Class, Begin, End, Concat, Alternate, Repeat, Group
};

// Which fields count depends on kind: min and max belong to Repeat, and value also holds the group
// number of a Group. Repeat and Group have one kid and Alternate has at least two, which the emit
// methods rely on.
struct Node {
    Kind kind = Kind::Empty;
    std::uint32_t value = 0;  // the character or the class index
    std::uint32_t min = 0;
    std::uint32_t max = 0;    // kUnbounded for no upper bound
    std::vector<NodePtr> kids;
};

constexpr std::uint32_t kUnbounded = UINT32_MAX;

NodePtr leaf(Kind kind, std::uint32_t value = 0) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->value = value;
    return node;
}

struct NamedClass {
    std::string_view name;
    // A class with fewer than three ranges fills the spare slots with characters it already
    // contains. A slot left out would be the range 0 to 0 and would take the NUL character.
    std::array<Regex::Range, 3> ranges;
};

constexpr std::array<NamedClass, 8> kNamedClasses = {{
    {"alpha", {{{'a', 'z'}, {'A', 'Z'}, {'a', 'a'}}}},
    {"digit", {{{'0', '9'}, {'0', '0'}, {'0', '0'}}}},
    {"alnum", {{{'a', 'z'}, {'A', 'Z'}, {'0', '9'}}}},
    {"upper", {{{'A', 'Z'}, {'A', 'A'}, {'A', 'A'}}}},
    {"lower", {{{'a', 'z'}, {'a', 'a'}, {'a', 'a'}}}},
    {"space", {{{' ', ' '}, {'\t', '\r'}, {' ', ' '}}}},
    {"xdigit", {{{'0', '9'}, {'a', 'f'}, {'A', 'F'}}}},
    {"punct", {{{'!', '/'}, {':', '@'}, {'[', '`'}}}},
}};

}  // namespace

// The parser has one method per precedence level, from loosest to tightest: alternation,
// concatenation, repetition, atom. They share pos_, an index into the decoded characters, and each
// leaves it just past what it consumed. An object serves for one run, because run appends to out_,
// which must outlive the compiler.
class RegexCompiler {
  public:
    RegexCompiler(std::string_view pattern, Regex& out)
        : text_(fn::decode_utf8(pattern)), out_(out) {}

    Status run() {
        auto tree = alternation(0);
        if (!tree) return Error{tree.error()};
        // alternation stops at the end of the text or at a ')', so anything left over starts with
        // a closing parenthesis that was never opened.
        if (pos_ < text_.size()) return fail("parentheses () not balanced");
        if (auto s = emit(**tree); !s) return s;
        // Match comes last, so branches patched to the end of the program land on it. It bypasses
        // the limit in push, so a full program holds kMaxProgram + 1 instructions.
        out_.program_.push_back({Regex::Op::Match, 0, 0});
        return ok_status();
    }

  private:
    static Error fail(std::string_view reason) {
        return Error{"invalid regular expression: " + std::string(reason)};
    }
    bool at_end() const { return pos_ >= text_.size(); }
    // There is no bounds check here; callers test at_end first.
    std::uint32_t peek() const { return text_[pos_]; }

    Result<NodePtr> alternation(int depth) {
        // Bounds the parser's recursion, since each parenthesis comes back here through atom. A
        // hundred nested levels pass and the next one fails.
        if (depth > kMaxNesting) return fail("nesting too deep");
        auto first = concatenation(depth);
        if (!first) return first;
        // A single alternative is returned as it is, which is why an Alternate node has two or
        // more kids.
        if (at_end() || peek() != '|') return first;
        auto node = leaf(Kind::Alternate);
        node->kids.push_back(std::move(*first));
        while (!at_end() && peek() == '|') {
            ++pos_;
            auto next = concatenation(depth);
            if (!next) return next;
            node->kids.push_back(std::move(*next));
        }
        return node;
    }

    Result<NodePtr> concatenation(int depth) {
        auto node = leaf(Kind::Concat);
        // The loop may run zero times. The Concat without kids that results matches the empty
        // string, as in () or the right side of a|.
        while (!at_end() && peek() != '|' && peek() != ')') {
            auto item = repetition(depth);
            if (!item) return item;
            node->kids.push_back(std::move(*item));
        }
        return node;
    }

    Result<NodePtr> repetition(int depth) {
        auto atom_node = atom(depth);
        if (!atom_node) return atom_node;
        NodePtr node = std::move(*atom_node);
        // Quantifiers can be stacked, and each one wraps the node built so far: a+* becomes a
        // Repeat around a Repeat.
        while (!at_end()) {
            std::uint32_t min = 0;
            std::uint32_t max = kUnbounded;
            const std::uint32_t c = peek();
            if (c == '*') {
                // The defaults, zero to unbounded, already describe '*', so just the cursor moves.
                ++pos_;
            } else if (c == '+') {
                min = 1;
                ++pos_;
            } else if (c == '?') {
                max = 1;
                ++pos_;
            } else if (c == '{') {
                if (auto s = bounds(min, max); !s) return Error{s.error()};
            } else {
                break;
            }
            // Only a bare anchor is refused. In (^)* the operand is a Group, so it passes.
            if (node->kind == Kind::Begin || node->kind == Kind::End) {
                return fail("quantifier operand invalid");
            }
            if (!at_end() && peek() == '?') ++pos_;  // lazy form: same yes/no answer
            auto repeat = leaf(Kind::Repeat);
            repeat->min = min;
            repeat->max = max;
            repeat->kids.push_back(std::move(node));
            node = std::move(repeat);
        }
        return node;
    }

    // Gives nothing when there is no digit or the value exceeds kMaxRepeat. The limit is tested
    // after every digit, so value never goes beyond 2559 and cannot overflow.
    std::optional<std::uint32_t> number() {
        std::uint32_t value = 0;
        const std::size_t start = pos_;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            value = value * 10 + (peek() - '0');
            if (value > kMaxRepeat) return std::nullopt;
            ++pos_;
        }
        if (pos_ == start) return std::nullopt;
        return value;
    }

    // Starts on the '{' and ends past the '}'. {3} gives 3 and 3, {2,} gives 2 and unbounded,
    // {2,5} gives 2 and 5. {,5} fails for lack of a lower bound, and {5,2} because the bounds are
    // reversed.
    Status bounds(std::uint32_t& min, std::uint32_t& max) {
        ++pos_;  // '{'
        const auto low = number();
        if (!low) return fail("invalid repetition count(s)");
        min = *low;
        max = *low;
        if (!at_end() && peek() == ',') {
            ++pos_;
            max = kUnbounded;
            if (!at_end() && peek() != '}') {
                const auto high = number();
                if (!high || *high < min) return fail("invalid repetition count(s)");
                max = *high;
            }
        }
        if (at_end() || peek() != '}') return fail("braces {} not balanced");
        ++pos_;
        return ok_status();
    }

    Result<NodePtr> atom(int depth) {
        const std::uint32_t c = peek();
        ++pos_;
        switch (c) {
            case '(': {
                // The opening parenthesis is already consumed, so the test looks at the next two
                // characters and needs both to exist. A '(?' without the colon counts as a capture
                // whose content starts with '?', and that then fails as a quantifier without an
                // operand.
                const bool capture =
                    !(pos_ + 1 < text_.size() && peek() == '?' && text_[pos_ + 1] == ':');
                if (!capture) pos_ += 2;
                // The number is taken before the content is parsed, so groups are numbered by
                // their opening parenthesis: in ((a)b) the outer one is 1 and the inner one 2.
                const auto group = static_cast<std::uint32_t>(capture ? ++out_.groups_ : 0);
                auto inner = alternation(depth + 1);
                if (!inner) return inner;
                if (at_end() || peek() != ')') return fail("parentheses () not balanced");
                ++pos_;
                if (!capture) return inner;
                auto node = leaf(Kind::Group, group);
                node->kids.push_back(std::move(*inner));
                return node;
            }
            case '.': return leaf(Kind::Any);
            case '^': return leaf(Kind::Begin);
            case '$': return leaf(Kind::End);
            case '[': return bracket();
            case '\\': return escape();
            // A quantifier gets here when nothing stands before it, as in *a or a|*.
            case '*':
            case '+':
            case '?':
            case '{': return fail("quantifier operand invalid");
            // A ']' or '}' without an opener also gets here and stands for itself.
            default: return leaf(Kind::Char, c);
        }
    }

    // The node keeps an index, which stays valid because classes are only appended. Copies made by
    // a counted repeat share the one entry.
    NodePtr class_node(Regex::CharClass cls) {
        out_.classes_.push_back(std::move(cls));
        return leaf(Kind::Class, static_cast<std::uint32_t>(out_.classes_.size() - 1));
    }

    // The class of \d \w \s (negated for the upper-case letter), or nothing.
    static std::optional<Regex::CharClass> escape_class(std::uint32_t c) {
        Regex::CharClass cls;
        // Setting bit 0x20 turns 'D' (0x44) into 'd' (0x64), so one case serves both letters; the
        // original letter then decides the negation.
        switch (c | 0x20) {
            case 'd': cls.ranges = {{'0', '9'}}; break;
            case 'w': cls.ranges = {{'a', 'z'}, {'A', 'Z'}, {'0', '9'}, {'_', '_'}}; break;
            case 's': cls.ranges = {{' ', ' '}, {'\t', '\r'}}; break;
            default: return std::nullopt;
        }
        cls.negated = c >= 'A' && c <= 'Z';
        return cls;
    }

    static std::uint32_t escaped_char(std::uint32_t c) {
        switch (c) {
            case 'n': return '\n';
            case 't': return '\t';
            case 'r': return '\r';
            case 'f': return '\f';
            case 'v': return '\v';
            // Any other character stands for itself, which is how \. becomes a literal dot.
            default: return c;
        }
    }

    Result<NodePtr> escape() {
        if (at_end()) return fail("invalid escape \\ sequence");
        const std::uint32_t c = peek();
        ++pos_;
        // The class test has to come first, because escaped_char would turn the 'd' of \d into a
        // plain letter.
        if (auto cls = escape_class(c)) return class_node(std::move(*cls));
        return leaf(Kind::Char, escaped_char(c));
    }

    Result<NodePtr> bracket() {
        Regex::CharClass cls;
        if (!at_end() && peek() == '^') {
            cls.negated = true;
            ++pos_;
        }
        bool first = true;
        // A ']' directly after the opening bracket or after '^' is a member, not the end: []a]
        // takes ']' or 'a'. For the same reason [] alone is unbalanced.
        while (!at_end() && (peek() != ']' || first)) {
            first = false;
            std::uint32_t lo = peek();
            ++pos_;
            if (lo == '[' && !at_end() && peek() == ':') {
                if (auto s = named_class(cls); !s) return Error{s.error()};
                continue;
            }
            if (lo == '\\' && !at_end()) {
                const std::uint32_t e = peek();
                ++pos_;
                if (auto inner = escape_class(e); inner && !inner->negated) {
                    cls.ranges.insert(cls.ranges.end(), inner->ranges.begin(), inner->ranges.end());
                    continue;
                }
                lo = escaped_char(e);
            }
            std::uint32_t hi = lo;
            // A '-' makes a range only when something other than ']' follows it. [a-z] pushes one
            // range from a to z; [a-] pushes 'a' by itself, and the next round pushes '-'.
            if (pos_ + 1 < text_.size() && peek() == '-' && text_[pos_ + 1] != ']') {
                hi = text_[pos_ + 1];
                pos_ += 2;
                if (hi == '\\' && !at_end()) hi = escaped_char(text_[pos_++]);
                // Equal ends are allowed, but [z-a] is refused rather than kept as a range that
                // matches nothing.
                if (hi < lo) return fail("invalid character range");
            }
            cls.ranges.push_back({lo, hi});
        }
        if (at_end()) return fail("brackets [] not balanced");
        ++pos_;  // ']'
        return class_node(std::move(cls));
    }

    // Entered with pos_ on the ':' after the inner '['; on success pos_ is left just past the
    // closing ':]', so bracket can go on with the next member.
    Status named_class(Regex::CharClass& cls) {
        const std::size_t start = pos_ + 1;
        std::size_t end = start;
        while (end + 1 < text_.size() && !(text_[end] == ':' && text_[end + 1] == ']')) ++end;
        if (end + 1 >= text_.size()) return fail("brackets [] not balanced");
        std::string name;
        for (std::size_t k = start; k < end; ++k) name += static_cast<char>(text_[k]);
        pos_ = end + 2;
        for (const NamedClass& named : kNamedClasses) {
            if (named.name == name) {
                cls.ranges.insert(cls.ranges.end(), named.ranges.begin(), named.ranges.end());
                return ok_status();
            }
        }
        return fail("invalid character class");
    }

    // --- code generation -------------------------------------------------------------------

    std::uint32_t here() const { return static_cast<std::uint32_t>(out_.program_.size()); }

    // Code generation appends through here so that the size limit holds while copies are being
    // made, not after.
    Status push(Regex::Inst inst) {
        if (out_.program_.size() >= kMaxProgram) return fail("regular expression is too complex");
        out_.program_.push_back(inst);
        return ok_status();
    }

    // The code appended for a node is entered at its first instruction and leaves by falling
    // through to whatever is appended next. Concat needs nothing more than this, and a repeat may
    // emit the same node many times.
    Status emit(const Node& node) {
        switch (node.kind) {
            case Kind::Empty: return ok_status();
            case Kind::Char: return push({Regex::Op::Char, node.value, 0});
            case Kind::Any: return push({Regex::Op::Any, 0, 0});
            case Kind::Class: return push({Regex::Op::Class, node.value, 0});
            case Kind::Begin: return push({Regex::Op::Begin, 0, 0});
            case Kind::End: return push({Regex::Op::End, 0, 0});
            case Kind::Concat:
                for (const auto& kid : node.kids) {
                    if (auto s = emit(*kid); !s) return s;
                }
                return ok_status();
            case Kind::Alternate: return emit_alternation(node, 0);
            case Kind::Repeat: return emit_repeat(node);
            case Kind::Group: {
                // Group 1 writes slots 2 and 3; slots 0 and 1 belong to the whole match and are
                // filled by find. Copies of a repeated group write the same slots, so the last
                // round is the one that remains.
                if (auto s = push({Regex::Op::Save, 2 * node.value, 0}); !s) return s;
                if (auto s = emit(*node.kids.front()); !s) return s;
                return push({Regex::Op::Save, 2 * node.value + 1, 0});
            }
        }
        return ok_status();
    }

    // split L1, L2; L1: first; jump end; L2: the rest.
    Status emit_alternation(const Node& node, std::size_t from) {
        if (from + 1 == node.kids.size()) return emit(*node.kids[from]);
        const std::uint32_t split = here();
        // Where the second branch and the end lie is unknown until the code before them exists, so
        // both targets are patched later. For a|b at the start of a program: 0 split 1,3; 1 char
        // a; 2 jump 4; 3 char b. Target a is the preferred one, so earlier alternatives win in
        // find.
        if (auto s = push({Regex::Op::Split, split + 1, 0}); !s) return s;
        if (auto s = emit(*node.kids[from]); !s) return s;
        const std::uint32_t jump = here();
        if (auto s = push({Regex::Op::Jump, 0, 0}); !s) return s;
        out_.program_[split].b = here();
        if (auto s = emit_alternation(node, from + 1); !s) return s;
        out_.program_[jump].a = here();
        return ok_status();
    }

    // The required copies come first, followed by a loop or by optional copies. a+ becomes 0 char
    // a; 1 split 2,4; 2 char a; 3 jump 1. a{0} emits nothing.
    Status emit_repeat(const Node& node) {
        const Node& body = *node.kids.front();
        for (std::uint32_t k = 0; k < node.min; ++k) {
            if (auto s = emit(body); !s) return s;
        }
        if (node.max == kUnbounded) {
            // loop: split body, out; body; jump loop
            const std::uint32_t loop = here();
            // Entering the body is the preferred branch, which makes the repeat greedy. A body
            // that can match nothing, as in (a*)*, jumps back to an instruction already seen in
            // this step, and ThreadSet ends the loop there.
            if (auto s = push({Regex::Op::Split, loop + 1, 0}); !s) return s;
            if (auto s = emit(body); !s) return s;
            if (auto s = push({Regex::Op::Jump, loop, 0}); !s) return s;
            out_.program_[loop].b = here();
            return ok_status();
        }
        // Each optional copy has its own split, and every split leaves to the common end. a{2,4}
        // becomes 0 char a; 1 char a; 2 split 3,6; 3 char a; 4 split 5,6; 5 char a.
        std::vector<std::uint32_t> splits;
        for (std::uint32_t k = node.min; k < node.max; ++k) {
            splits.push_back(here());
            if (auto s = push({Regex::Op::Split, here() + 1, 0}); !s) return s;
            if (auto s = emit(body); !s) return s;
        }
        for (const std::uint32_t split : splits) out_.program_[split].b = here();
        return ok_status();
    }

    std::vector<char32_t> text_;
    std::size_t pos_ = 0;
    Regex& out_;
};

Result<Regex> Regex::compile(std::string_view pattern, bool fold) {
    Regex regex;
    // Folding is applied while matching, so the program is the same with or without it.
    regex.fold_ = fold;
    RegexCompiler compiler(pattern, regex);
    if (auto s = compiler.run(); !s) return Error{s.error()};
    return regex;
}

bool Regex::class_matches(const CharClass& cls, std::uint32_t c) const {
    bool in = false;
    for (const Range& r : cls.ranges) {
        if (c >= r.lo && c <= r.hi) in = true;
        // Both cases of the character are tried against the ranges, and negation is applied
        // afterwards. With folding, [^a] therefore rejects 'A': its lower form lies in the range,
        // and the result is then inverted.
        if (fold_) {
            const std::uint32_t lower = fold_ascii(c);
            const std::uint32_t upper = lower >= 'a' && lower <= 'z' ? lower - 32 : lower;
            if ((lower >= r.lo && lower <= r.hi) || (upper >= r.lo && upper <= r.hi)) in = true;
        }
    }
    return in != cls.negated;
}

namespace {

// The threads of one step: each instruction at most once, in order of arrival.
class ThreadSet {
  public:
    // seen_ holds the step at which each instruction was last added, so clear need not touch it.
    // UINT32_MAX means never added, and clear must not be given a step number this set has already
    // used.
    explicit ThreadSet(std::size_t size) : seen_(size, UINT32_MAX) {}
    void clear(std::uint32_t step) {
        step_ = step;
        list_.clear();
    }
    bool insert(std::uint32_t pc) {
        if (seen_[pc] == step_) return false;
        seen_[pc] = step_;
        list_.push_back(pc);
        return true;
    }
    const std::vector<std::uint32_t>& list() const { return list_; }

  private:
    std::vector<std::uint32_t> seen_;
    std::vector<std::uint32_t> list_;
    std::uint32_t step_ = 0;
};

}  // namespace

bool Regex::steps_over(const Inst& inst, std::uint32_t c) const {
    switch (inst.op) {
        case Op::Char: return inst.a == c || (fold_ && fold_ascii(inst.a) == fold_ascii(c));
        case Op::Any: return true;
        case Op::Class: return class_matches(classes_[inst.a], c);
        // The lists in search also hold the jumps, splits and saves a thread passed through; they
        // take no character and drop out here.
        default: return false;
    }
}

namespace {

// The character at byte `at` of UTF-8 text and its width in bytes; a stray byte reads as itself.
std::pair<std::uint32_t, std::size_t> char_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t width = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 1;
    // A stray byte, or a sequence cut off by the end of the text, is taken as one byte, so the
    // scan always advances and never reads past the end.
    if (width == 1 || at + width > text.size()) return {lead, 1};
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for widths 2, 3 and
    // 4. The bytes C3 A9 give 3, then 3 * 64 + 0x29, which is 0xE9.
    std::uint32_t cp = lead & (0x7Fu >> width);
    for (std::size_t k = 1; k < width; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    }
    return {cp, width};
}

}  // namespace

// A thread-set run like search's, each thread carrying the positions its Save instructions
// recorded; threads are kept in priority order, so the first to reach Match wins over every
// later one, as a backtracking matcher's first success would. Characters are decoded as the
// run reaches them, so a scan that stops early reads no further.
std::optional<Regex::Groups> Regex::find(std::string_view text, std::size_t from) const {
    constexpr std::size_t kUnset = SIZE_MAX;
    using Caps = std::vector<std::size_t>;
    // Each thread owns its captures, because two threads may have reached their instructions by
    // different routes.
    struct Thread {
        std::uint32_t pc;
        Caps caps;
    };
    // Follows jumps, splits, saves and assertions from `start` in priority order, leaving the
    // threads that wait for a character (or stand at Match) in `out`.
    std::vector<Thread> stack;
    const auto add = [&](ThreadSet& set, std::vector<Thread>& out, Thread start, std::size_t at) {
        stack.push_back(std::move(start));
        while (!stack.empty()) {
            Thread t = std::move(stack.back());
            stack.pop_back();
            // The first arrival has the higher priority, so a later thread at the same instruction
            // can be dropped together with its captures. This also ends loops that consume
            // nothing.
            if (!set.insert(t.pc)) continue;
            const Inst& inst = program_[t.pc];
            switch (inst.op) {
                case Op::Jump: stack.push_back({inst.a, std::move(t.caps)}); break;
                case Op::Split:
                    // The stack is last in, first out, so b goes in first and all that a leads to
                    // is explored before it. The captures must be copied for b before they are
                    // moved for a.
                    stack.push_back({inst.b, t.caps});
                    stack.push_back({inst.a, std::move(t.caps)});
                    break;
                case Op::Begin:
                    // The position is counted from the start of the whole text, so '^' does not
                    // hold at a later `from`.
                    if (at == 0) stack.push_back({t.pc + 1, std::move(t.caps)});
                    break;
                case Op::End:
                    if (at == text.size()) stack.push_back({t.pc + 1, std::move(t.caps)});
                    break;
                case Op::Save:
                    t.caps[inst.a] = at;
                    stack.push_back({t.pc + 1, std::move(t.caps)});
                    break;
                default: out.push_back(std::move(t)); break;
            }
        }
    };
    std::optional<Caps> matched;
    std::vector<Thread> current;
    std::vector<Thread> next;
    ThreadSet current_set(program_.size());
    ThreadSet next_set(program_.size());
    std::uint32_t step = 0;
    current_set.clear(step);
    // A start beyond the text is clamped to its end, where an empty match is still possible.
    for (std::size_t at = std::min(from, text.size());;) {
        if (!matched) {
            // A new start has the lowest priority: an earlier start wins.
            Caps fresh(2 * (groups_ + 1), kUnset);
            fresh[0] = at;
            // current_set still holds what the surviving threads entered, so the new thread queues
            // behind them and loses any instruction they already occupy.
            add(current_set, current, {0, std::move(fresh)}, at);
        }
        // Width 0 marks the end of the text: this last round can still accept a Match but consumes
        // nothing.
        const auto [c, width] = at < text.size() ? char_at(text, at) : std::pair{0u, std::size_t{0}};
        next.clear();
        next_set.clear(++step);
        for (Thread& t : current) {
            // Threads ahead of this one have already stepped into next and may still replace the
            // match. With ab|a on "ab", the match 0 to 1 is recorded first, then the preferred
            // thread reaches Match and makes it 0 to 2. With a|ab the Match comes first and the
            // longer thread is dropped.
            if (program_[t.pc].op == Op::Match) {
                t.caps[1] = at;
                matched = std::move(t.caps);
                break;  // the threads after this one have lower priority
            }
            if (width > 0 && steps_over(program_[t.pc], c)) {
                add(next_set, next, {t.pc + 1, std::move(t.caps)}, at + width);
            }
        }
        if (width == 0 || (matched && next.empty())) break;
        at += width;
        std::swap(current, next);
        // The set has to travel with its list, or the new start would be checked against the wrong
        // step.
        std::swap(current_set, next_set);
    }
    if (!matched) return std::nullopt;
    Groups groups(groups_ + 1);
    for (std::size_t k = 0; k <= groups_; ++k) {
        const std::size_t open = (*matched)[2 * k];
        const std::size_t close = (*matched)[2 * k + 1];
        // A group that took no part still has unset slots and stays empty: (a)|b on "b" gives 0 to
        // 1 for the match and nothing for group 1.
        if (open != kUnset && close != kUnset && open <= close) groups[k] = Span{open, close};
    }
    return groups;
}

// Needs no captures or priorities, so it stops at the first Match any thread reaches. The text is
// decoded up front, and positions here count characters, not bytes.
bool Regex::search(std::string_view text) const {
    const std::vector<char32_t> chars = fn::decode_utf8(text);
    const std::size_t n = chars.size();
    ThreadSet current(program_.size());
    ThreadSet next(program_.size());
    std::vector<std::uint32_t> stack;
    // Follows jumps, splits and assertions from `pc` at position `at`; true on reaching Match.
    const auto add = [&](ThreadSet& set, std::uint32_t pc, std::size_t at) {
        stack.push_back(pc);
        bool matched = false;
        while (!stack.empty()) {
            const std::uint32_t p = stack.back();
            stack.pop_back();
            if (!set.insert(p)) continue;
            const Inst& inst = program_[p];
            switch (inst.op) {
                case Op::Jump: stack.push_back(inst.a); break;
                case Op::Split:
                    stack.push_back(inst.b);
                    stack.push_back(inst.a);
                    break;
                case Op::Begin:
                    if (at == 0) stack.push_back(p + 1);
                    break;
                case Op::End:
                    if (at == n) stack.push_back(p + 1);
                    break;
                // Positions are not recorded here, so a save is simply passed over.
                case Op::Save: stack.push_back(p + 1); break;
                case Op::Match: matched = true; break;
                default: break;
            }
        }
        return matched;
    };
    current.clear(0);
    for (std::size_t at = 0;; ++at) {
        if (add(current, 0, at)) return true;  // a match may start at every position
        // Tested after the add, so that an empty match or a '$' is still tried at the very end of
        // the text.
        if (at == n) return false;
        next.clear(static_cast<std::uint32_t>(at + 1));
        const std::uint32_t c = chars[at];
        for (const std::uint32_t pc : current.list()) {
            // The instruction after the one that took the character is entered at the following
            // position, which is the position its anchors must be tested against.
            if (steps_over(program_[pc], c) && add(next, pc + 1, at + 1)) return true;
        }
        std::swap(current, next);
    }
}

}  // namespace kivdb
