// Values and variables of a running procedural body.
//
// Values keep the text semantics of the language (every value reads and renders as text, SQL
// NULL is no text) but carry integers and floats unparsed, so that a counting loop does not
// format and re-read its counter on every step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivdb {

class PlValue {
  public:
    enum class Kind : std::uint8_t { Null, Int, Float, Text };

    PlValue() = default;
    static PlValue null() { return PlValue(); }
    static PlValue integer(std::int64_t v);
    static PlValue floating(double v);
    static PlValue text(std::string v);
    // A result cell: the NULL mark is NULL, any other cell a text.
    static PlValue from_cell(std::string_view cell);
    static PlValue boolean(bool v) { return text(v ? "t" : "f"); }

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    // The value as text: the NULL mark for NULL, decimal for numbers.
    std::string render() const;
    // The value as a 64-bit integer when it is one (an Int, or a text of sign and digits).
    std::optional<std::int64_t> as_int() const;
    // The value as a number when it reads as one.
    std::optional<double> as_number() const;
    // Whether the value counts as true in a condition ("t", "true", "1", any case).
    bool truthy() const;
    // The value written into SQL as a literal: NULL bare, plain decimal numerals bare
    // (negative ones parenthesised), everything else quoted with '' doubled.
    std::string sql_literal() const;

  private:
    Kind kind_ = Kind::Null;
    std::int64_t int_ = 0;
    double float_ = 0;
    std::string text_;
};

// The variables of a running body: one scope per block, innermost last. A declaration hides an
// outer variable of the same name until its block ends; an assignment changes the variable
// where it was found.
class PlEnvironment {
  public:
    PlEnvironment() { scopes_.emplace_back(); }
    // Resolved slots point into this environment's own scopes.
    PlEnvironment(const PlEnvironment&) = delete;
    PlEnvironment& operator=(const PlEnvironment&) = delete;

    void push_scope() {
        scopes_.emplace_back();
        ++layout_;
    }
    void pop_scope() {
        scopes_.pop_back();
        ++layout_;
    }
    std::size_t scope_count() const { return scopes_.size(); }

    // Makes the first `visible_scopes` scopes of `outer` visible behind this environment's
    // own: a local subprogram reads and assigns the variables of the blocks around it.
    void set_outer(PlEnvironment* outer, std::size_t visible_scopes) {
        outer_ = outer;
        outer_scopes_ = visible_scopes;
        ++layout_;
    }

    // The variable `name` (lower case), innermost scope first; nullptr when none is visible.
    PlValue* find(std::string_view name);
    const PlValue* find(std::string_view name) const;
    // Declares `name` in the innermost scope (replacing a declaration of the same scope).
    void declare(std::string_view name, PlValue value);
    // Sets the visible variable `name`, or declares it in the innermost scope when none is.
    void assign(std::string_view name, PlValue value);

    // find and assign for a name written in the code being run (a variable reference, an
    // assignment's target, a loop variable), which lives unchanged while this environment is
    // in use: the name is resolved to its variable once and the slot reused until a scope opens
    // or closes or a variable is declared, so a loop body does not search the scopes on every
    // step.
    PlValue* find_in_code(const std::string& name);
    void assign_in_code(const std::string& name, PlValue value);

    // The declared type (upper case, as written) of the variable `name` that was declared
    // last in the innermost scope, and the declared type of the visible variable `name`:
    // nullptr when it was declared without one (a loop variable, a record field).
    void declare_type(std::string_view name, std::string type);
    const std::string* declared_type(std::string_view name) const;

    // User exceptions of the scopes, by upper-case name: their code (-20000 for a plain
    // declaration, the EXCEPTION_INIT code otherwise).
    void declare_exception(std::string name, std::int32_t code);
    std::optional<std::int32_t> exception_code(std::string_view upper_name) const;

  private:
    struct Scope {
        std::vector<std::pair<std::string, PlValue>> variables;
        std::vector<std::pair<std::string, std::int32_t>> exceptions;
        std::vector<std::pair<std::string, std::string>> types;
    };
    const std::string* declared_type_in(std::string_view name, std::size_t scope_count) const;
    PlValue* find_own(std::string_view name, std::size_t scope_count);
    PlValue* find_in(std::string_view name, std::size_t scope_count);
    std::optional<std::int32_t> exception_code_in(std::string_view upper_name,
                                                  std::size_t scope_count) const;

    // A name of the code and the variable it resolved to while the layout was `layout`.
    struct Resolved {
        const std::string* name = nullptr;
        std::string key;
        std::uint64_t layout = 0;
        PlValue* slot = nullptr;
    };
    static constexpr std::size_t kResolvedSlots = 32;

    std::vector<Scope> scopes_;
    PlEnvironment* outer_ = nullptr;
    std::size_t outer_scopes_ = 0;
    // Changes whenever a resolved slot may no longer be the variable its name finds.
    std::uint64_t layout_ = 1;
    std::array<Resolved, kResolvedSlots> resolved_{};
};

}  // namespace kivdb
