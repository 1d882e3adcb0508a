// Values and variables of a running procedural body.
#include "plsql/pl_value.h"

#include <algorithm>

#include "core/null_cell.h"
#include "core/number_text.h"
#include "core/text_util.h"

namespace kivdb {
namespace {

// Sign, digits and at most one point with digits on both sides: the numerals SQL reads as
// numbers when written bare.
bool is_plain_numeral(std::string_view s) {
    // One leading sign is skipped, so a sign alone ends with digits still false and is refused.
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
        } else if (s[i] == '.' && !point && digits && i + 1 < s.size()) {
            point = true;
            // Starting over here demands a digit after the point as well. "1.5" passes, ".5" fails
            // because no digit came before the point, and "1." fails because nothing follows it.
            digits = false;
        } else {
            return false;
        }
    }
    return digits;
}

// Doubling each quote keeps it inside the literal: O'Brien becomes 'O''Brien'.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Byte by byte: names are a few bytes long, shorter than a call to memcmp.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

PlValue PlValue::integer(std::int64_t v) {
    PlValue out;
    out.kind_ = Kind::Int;
    out.int_ = v;
    return out;
}

PlValue PlValue::floating(double v) {
    PlValue out;
    out.kind_ = Kind::Float;
    out.float_ = v;
    return out;
}

PlValue PlValue::text(std::string v) {
    PlValue out;
    out.kind_ = Kind::Text;
    out.text_ = std::move(v);
    return out;
}

PlValue PlValue::from_cell(std::string_view cell) {
    return is_null_cell(cell) ? null() : text(std::string(cell));
}

std::string PlValue::render() const {
    switch (kind_) {
        case Kind::Null:
            return std::string(kNullCell);
        case Kind::Int:
            return std::to_string(int_);
        case Kind::Float:
            return format_float(float_);
        case Kind::Text:
            return text_;
    }
    return text_;
}

std::optional<std::int64_t> PlValue::as_int() const {
    // A Float gives no integer even when it is whole, and neither does NULL. Only an Int or a text
    // that parses as one does.
    if (kind_ == Kind::Int) return int_;
    if (kind_ == Kind::Text) return parse_int64_literal(text_);
    return std::nullopt;
}

std::optional<double> PlValue::as_number() const {
    switch (kind_) {
        case Kind::Int:
            return static_cast<double>(int_);
        case Kind::Float:
            return float_;
        case Kind::Text:
            return parse_float_literal(text_);
        case Kind::Null:
            return std::nullopt;
    }
    return std::nullopt;
}

bool PlValue::truthy() const {
    // Of the integers only 1 is true, so 2 is not. A Float or NULL falls to the next line and is
    // false.
    if (kind_ == Kind::Int) return int_ == 1;
    if (kind_ != Kind::Text) return false;
    return text_ == "t" || text_ == "1" || iequals_ascii(text_, "true");
}

std::string PlValue::sql_literal() const {
    if (kind_ == Kind::Null) return "NULL";
    const std::string text = render();
    // The test is on the rendered text and not on the kind, so a Text holding 42 is written bare
    // just like an Int. Whatever is not a plain numeral, such as one with an exponent, is quoted.
    if (!is_plain_numeral(text)) return quoted(text);
    // Parentheses keep the minus sign from joining an operator before it: 3-(-5) stays a
    // subtraction, while 3--5 would start a comment. The first character exists because an empty
    // text is no plain numeral.
    return text[0] == '-' ? "(" + text + ")" : text;
}

PlValue* PlEnvironment::find_own(std::string_view name, std::size_t scope_count) {
    // Counts down from the innermost permitted scope. The minimum guards against a remembered
    // count larger than the number of scopes now open. The returned pointer goes into a vector, so
    // it holds only until that vector grows or its scope closes.
    for (std::size_t i = std::min(scope_count, scopes_.size()); i-- > 0;) {
        for (auto& [key, value] : scopes_[i].variables) {
            if (key == name) return &value;
        }
    }
    return nullptr;
}

PlValue* PlEnvironment::find_in(std::string_view name, std::size_t scope_count) {
    if (PlValue* own = find_own(name, scope_count)) return own;
    // The outer environment is searched only up to outer_scopes_, so blocks it opened beyond that
    // count stay invisible. The call recurses, so subprograms nested several levels deep climb the
    // whole chain.
    return outer_ != nullptr ? outer_->find_in(name, outer_scopes_) : nullptr;
}

PlValue* PlEnvironment::find(std::string_view name) { return find_in(name, scopes_.size()); }

const PlValue* PlEnvironment::find(std::string_view name) const {
    return const_cast<PlEnvironment*>(this)->find(name);
}

PlValue* PlEnvironment::find_in_code(const std::string& name) {
    // The address of the name picks one of 32 entries. Two names that land on the same entry
    // simply overwrite each other, which costs a new search but never gives a wrong slot, since a
    // hit needs the same address, layout and spelling.
    Resolved& entry =
        resolved_[(reinterpret_cast<std::uintptr_t>(&name) / sizeof(std::string)) % kResolvedSlots];
    // The name itself is compared too: code freed and parsed again may reuse an address.
    if (entry.name == &name && entry.layout == layout_ && same_name(entry.key, name)) {
        return entry.slot;
    }
    if (PlValue* own = find_own(name, scopes_.size())) {
        entry.name = &name;
        entry.key = name;
        // Stamping the entry with the current layout lets a single increment of layout_ outdate
        // all entries at once, without clearing the table.
        entry.layout = layout_;
        entry.slot = own;
        return own;
    }
    // A variable of an enclosing routine's environment is found afresh each time: that
    // environment's layout is not tracked here.
    return outer_ != nullptr ? outer_->find_in(name, outer_scopes_) : nullptr;
}

void PlEnvironment::assign_in_code(const std::string& name, PlValue value) {
    if (PlValue* found = find_in_code(name)) {
        *found = std::move(value);
        return;
    }
    declare(name, std::move(value));
}

void PlEnvironment::declare(std::string_view name, PlValue value) {
    // Adding a variable may reallocate the vector and move its values, and a new name may hide an
    // outer one. Either would leave resolved slots wrong, so the layout changes first, even when
    // an existing value is merely replaced.
    ++layout_;
    auto& variables = scopes_.back().variables;
    for (auto& [key, existing] : variables) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    variables.emplace_back(std::string(name), std::move(value));
}

void PlEnvironment::assign(std::string_view name, PlValue value) {
    if (PlValue* found = find(name)) {
        *found = std::move(value);
        return;
    }
    declare(name, std::move(value));
}

void PlEnvironment::declare_type(std::string_view name, std::string type) {
    // The layout is left alone here because resolved slots point at variables and never at types.
    auto& types = scopes_.back().types;
    for (auto& [key, existing] : types) {
        if (key == name) {
            existing = std::move(type);
            return;
        }
    }
    types.emplace_back(std::string(name), std::move(type));
}

const std::string* PlEnvironment::declared_type_in(std::string_view name,
                                                   std::size_t scope_count) const {
    for (std::size_t i = std::min(scope_count, scopes_.size()); i-- > 0;) {
        const Scope& scope = scopes_[i];
        // Types are searched before the variables of the same scope, since a typed variable is in
        // both lists and would otherwise be taken for an untyped one.
        for (const auto& [key, type] : scope.types) {
            if (key == name) return &type;
        }
        // A variable of this scope without a type hides the outer ones.
        for (const auto& entry : scope.variables) {
            if (entry.first == name) return nullptr;
        }
    }
    // A nullptr therefore has two meanings for the caller: the name is not visible, or it is
    // visible but has no type.
    return outer_ != nullptr ? outer_->declared_type_in(name, outer_scopes_) : nullptr;
}

const std::string* PlEnvironment::declared_type(std::string_view name) const {
    return declared_type_in(name, scopes_.size());
}

void PlEnvironment::declare_exception(std::string name, std::int32_t code) {
    auto& exceptions = scopes_.back().exceptions;
    // Declaring the same name again in one scope replaces its code, so a later code can take the
    // place of the first.
    for (auto& [key, existing] : exceptions) {
        if (key == name) {
            existing = code;
            return;
        }
    }
    exceptions.emplace_back(std::move(name), code);
}

std::optional<std::int32_t> PlEnvironment::exception_code_in(std::string_view upper_name,
                                                             std::size_t scope_count) const {
    for (std::size_t i = std::min(scope_count, scopes_.size()); i-- > 0;) {
        for (const auto& [key, code] : scopes_[i].exceptions) {
            // The comparison is exact, so both the declared name and the one asked for must
            // already be in upper case.
            if (key == upper_name) return code;
        }
    }
    return outer_ != nullptr ? outer_->exception_code_in(upper_name, outer_scopes_)
                             : std::nullopt;
}

std::optional<std::int32_t> PlEnvironment::exception_code(std::string_view upper_name) const {
    return exception_code_in(upper_name, scopes_.size());
}

}  // namespace kivdb
