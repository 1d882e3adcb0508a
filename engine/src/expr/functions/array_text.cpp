// Reading and writing array texts.
#include "expr/functions/array_text.h"

#include <algorithm>

#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/arg_readers.h"
#include "expr/value_text.h"

namespace kivdb::fn {

namespace {

// The blanks array input skips around elements.
bool is_array_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One pass over an array text. Every element of one level is either a sub-array or a scalar,
// and the levels at one depth have one length.
class ArrayReader {
  public:
    // The reader keeps a view, so the caller's text must outlive it, and one reader serves one
    // read, since the position and the scalar depth are not reset.
    explicit ArrayReader(std::string_view text) : text_(text) {}

    // Takes bounds, braces and the end of the text in that order. On false, out may already hold
    // some elements, so the caller drops it.
    bool read(ArrayLiteral& out) {
        skip_blanks();
        std::vector<std::pair<std::int64_t, std::int64_t>> bounds;
        if (!read_bounds(bounds)) return false;
        if (!take('{') || !read_level(0, out)) return false;
        skip_blanks();
        if (at_ != text_.size()) return false;
        // {} is the empty array: no dimensions at all.
        if (out.elements.empty()) out.dimensions.clear();
        if (bounds.empty()) return true;
        // Written bounds must match the braces, dimension by dimension.
        if (bounds.size() != out.dimensions.size()) return false;
        for (std::size_t d = 0; d < bounds.size(); ++d) {
            const auto [lower, upper] = bounds[d];
            // [0:2] spans 2 - 0 + 1 = 3 subscripts, so {a,b,c} fits it and {a,b} does not.
            if (upper - lower + 1 != static_cast<std::int64_t>(out.dimensions[d])) return false;
            out.lower_bounds.push_back(lower);
        }
        return true;
    }

    // Why read refused the text when it is no malformed literal; empty otherwise.
    const std::string& refusal() const { return refusal_; }

  private:
    // [lower:upper] (or [upper], from 1) per dimension, then "=": nothing when the text opens
    // with its braces.
    bool read_bounds(std::vector<std::pair<std::int64_t, std::int64_t>>& bounds) {
        // Blanks are skipped inside the brackets but not between two pairs, so in [1:2] [1:2]= the
        // second bracket meets the test for = and the text is refused.
        while (take('[')) {
            const std::optional<std::int64_t> first = read_bound();
            if (!first) return false;
            std::int64_t lower = 1;
            std::int64_t upper = *first;
            if (take(':')) {
                const std::optional<std::int64_t> second = read_bound();
                if (!second) return false;
                lower = *first;
                upper = *second;
            }
            if (!take(']')) return false;
            if (upper < lower) {
                refusal_ = "upper bound cannot be less than lower bound";
                return false;
            }
            bounds.emplace_back(lower, upper);
        }
        if (bounds.empty()) return true;
        skip_blanks();
        if (!take('=')) return false;
        skip_blanks();
        return true;
    }

    std::optional<std::int64_t> read_bound() {
        skip_blanks();
        const std::size_t from = at_;
        if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
        while (at_ < text_.size() && is_ascii_digit(text_[at_])) ++at_;
        const std::optional<std::int64_t> bound =
            parse_int64_literal(text_.substr(from, at_ - from));
        skip_blanks();
        return bound;
    }

    // Called with the opening brace already taken; reads up to and including the matching closing
    // one. Each nested brace recurses one level deeper, while scalars are appended to out.elements
    // as they are met, which gives the order with the last dimension fastest.
    bool read_level(std::size_t depth, ArrayLiteral& out) {
        skip_blanks();
        // Only the outermost braces may be empty: {} passes, {{}} does not.
        if (take('}')) return depth == 0;
        std::size_t count = 0;
        for (;;) {
            skip_blanks();
            const bool nested = take('{');
            if (!settle_depth(depth, nested)) return false;
            if (nested ? !read_level(depth + 1, out) : !read_scalar(out)) return false;
            ++count;
            skip_blanks();
            if (take('}')) break;
            // This also refuses stray characters after a quoted element, as in {"a"b}. After a
            // comma another element must follow, so {a,} fails in read_scalar.
            if (!take(',')) return false;
        }
        // Inner levels finish first, so the deepest one creates the slots of the outer ones with
        // 0, meaning not yet known; a finished count is at least 1. In {{a,b},{c}} the first row
        // sets dimension 1 to 2, and the second, with 1, is refused.
        if (depth >= out.dimensions.size()) out.dimensions.resize(depth + 1, 0);
        if (out.dimensions[depth] == 0) out.dimensions[depth] = count;
        return out.dimensions[depth] == count;
    }

    // Scalars sit at the deepest level only, and every branch is equally deep.
    bool settle_depth(std::size_t depth, bool nested) {
        // The first scalar fixes the depth for the whole text. In {{a},b} it is 1, so b at depth 0
        // is refused.
        if (!nested) {
            if (!scalar_depth_) scalar_depth_ = depth;
            return *scalar_depth_ == depth;
        }
        return !scalar_depth_ || depth < *scalar_depth_;
    }

    bool read_scalar(ArrayLiteral& out) {
        std::string element;
        // Quoted: blanks, commas and braces are plain text here, a backslash takes the next
        // character as it is, and the word NULL stays a text.
        if (take('"')) {
            for (;;) {
                if (at_ >= text_.size()) return false;
                const char c = text_[at_++];
                if (c == '"') break;
                if (c == '\\') {
                    if (at_ >= text_.size()) return false;
                    element.push_back(text_[at_++]);
                    continue;
                }
                element.push_back(c);
            }
            out.elements.push_back(std::move(element));
            return true;
        }
        // Unquoted: up to the next comma or brace, trailing blanks not escaped dropped.
        bool escaped = false;
        // kept is the length up to the last character that is not an unescaped blank. For "a b  "
        // it is 3, so the inner blank stays and the two last ones go.
        std::size_t kept = 0;
        while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}') {
            const char c = text_[at_++];
            if (c == '{' || c == '"') return false;
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                element.push_back(text_[at_++]);
                escaped = true;
                kept = element.size();
                continue;
            }
            element.push_back(c);
            if (!is_array_blank(c)) kept = element.size();
        }
        element.resize(kept);
        if (element.empty() && !escaped) return false;
        // One backslash anywhere makes the word a text, so N\ULL is not a NULL.
        const bool null = !escaped && iequals_ascii(element, "NULL");
        out.elements.push_back(null ? std::string(kNullText) : std::move(element));
        return true;
    }

    void skip_blanks() {
        while (at_ < text_.size() && is_array_blank(text_[at_])) ++at_;
    }

    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::optional<std::size_t> scalar_depth_;
    std::string refusal_;
};

// True where the bare text would read back as something else: an empty one would be refused, NULL
// would become a NULL element, and commas or outer blanks would be split off or trimmed.
bool needs_quotes(std::string_view element) {
    if (element.empty() || iequals_ascii(element, "NULL")) return true;
    return std::any_of(element.begin(), element.end(), [](char c) {
        return c == '{' || c == '}' || c == ',' || c == '"' || c == '\\' || is_array_blank(c);
    });
}

void append_element(std::string& out, std::string_view element) {
    if (is_null_text(element)) {
        out += "NULL";
        return;
    }
    if (!needs_quotes(element)) {
        out += element;
        return;
    }
    out += '"';
    for (const char c : element) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// The elements of dimension `depth` from `next` on, in braces.
void append_level(std::string& out, const ArrayLiteral& array, std::size_t depth,
                  std::size_t& next) {
    // next runs through the flat elements and is shared by the recursive calls, so each row goes
    // on where the last ended: dimensions 2 and 2 with a, b, c, d give {{a,b},{c,d}}. The elements
    // must number at least the product of the dimensions.
    out += '{';
    for (std::size_t i = 0; i < array.dimensions[depth]; ++i) {
        if (i > 0) out += ',';
        if (depth + 1 < array.dimensions.size()) {
            append_level(out, array, depth + 1, next);
        } else {
            append_element(out, array.elements[next++]);
        }
    }
    out += '}';
}

}  // namespace

Result<ArrayLiteral> read_array_literal(std::string_view text) {
    ArrayLiteral out;
    ArrayReader reader(text);
    if (!reader.read(out)) {
        if (!reader.refusal().empty()) return Error{reader.refusal()};
        return Error{"malformed array literal: \"" + std::string(text) + "\""};
    }
    return out;
}

std::string write_array_literal(const ArrayLiteral& array) {
    if (array.dimensions.empty()) return "{}";
    std::string out;
    // Bounds are written only where one does not start at 1, as PostgreSQL writes them.
    const bool from_one = std::all_of(array.lower_bounds.begin(), array.lower_bounds.end(),
                                      [](std::int64_t lower) { return lower == 1; });
    // An empty lower_bounds counts as from_one, since all_of holds for no items. Otherwise one
    // bound other than 1 writes them all, and there must be one for each dimension.
    for (std::size_t d = 0; !from_one && d < array.dimensions.size(); ++d) {
        const std::int64_t lower = array.lower_bounds[d];
        const auto upper = lower + static_cast<std::int64_t>(array.dimensions[d]) - 1;
        out += "[" + std::to_string(lower) + ":" + std::to_string(upper) + "]";
    }
    if (!from_one) out += '=';
    std::size_t next = 0;
    append_level(out, array, 0, next);
    return out;
}

std::optional<std::vector<std::string>> array_elements(std::string_view value) {
    // Double quotes and backslashes are array input's own quoting; without them the elements
    // are the pieces between top-level commas, where a single-quoted comma does not separate.
    // Written bounds ([0:2]=) are array input's too.
    const bool quoted =
        value.find_first_of("\"\\") != std::string_view::npos || trim(value).starts_with('[');
    // A one-dimensional text with quotes or bounds takes the strict reader's elements, so
    // {"a,b",c} gives a,b and c. Deeper arrays and texts the reader refuses go on to the split
    // below.
    if (Result<ArrayLiteral> read = read_array_literal(value);
        quoted && read && read->dimensions.size() <= 1) {
        return std::move(read->elements);
    }
    value = trim(value);
    if (value.size() < 2 || value.front() != '{' || value.back() != '}') return std::nullopt;
    std::vector<std::string> out;
    const std::string_view inner = value.substr(1, value.size() - 2);
    if (trim(inner).empty()) return out;
    // In an array's text the word NULL is a NULL element.
    for (const auto piece : split_top_level_commas(inner)) {
        const std::string_view element = trim(piece);
        if (element == "\"\"") {
            out.emplace_back();  // the empty text, written quoted
            continue;
        }
        out.emplace_back(iequals_ascii(element, "NULL") ? kNullText : element);
    }
    return out;
}

std::optional<std::vector<std::string>> array_or_vector_elements(std::string_view value) {
    // Deeper arrays are taken first, because array_elements would give rows: {{1,2},{3,4}} must
    // yield 1, 2, 3, 4 and not two texts.
    if (Result<ArrayLiteral> read = read_array_literal(value);
        read && read->dimensions.size() > 1) {
        return std::move(read->elements);
    }
    if (auto elements = array_elements(value)) return elements;
    if (!is_catalog_vector(value)) return std::nullopt;
    value = trim(value);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < value.size();) {
        // After the last blank find gives npos, which min turns into the end of the text. In "1 3"
        // the pieces start at 0 and 2; then at is 4 and the loop ends.
        const std::size_t end = std::min(value.find(' ', at), value.size());
        if (end > at) out.emplace_back(value.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string array_text(const std::vector<std::string>& elements) {
    std::string out = "{";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        append_element(out, elements[i]);
    }
    return out + "}";
}

std::int64_t first_lower_bound(std::string_view value) {
    // Only a text that writes its bounds can start anywhere but 1.
    if (!trim(value).starts_with('[')) return 1;
    Result<ArrayLiteral> read = read_array_literal(value);
    return read && !read->lower_bounds.empty() ? read->lower_bounds.front() : 1;
}

bool is_catalog_vector(std::string_view value) {
    // An empty vector (the proargtypes of a function without arguments) is an empty text.
    return trim(value).find_first_not_of("0123456789- ") == std::string_view::npos;
}

std::int64_t first_subscript(std::string_view value) {
    return is_catalog_vector(value) ? 0 : first_lower_bound(value);
}

std::string array_text_from(const std::vector<std::string>& elements, std::int64_t lower) {
    // Without elements the bounds would come out reversed, such as [5:4]={}, which
    // read_array_literal refuses; array_text writes {} instead.
    if (lower == 1 || elements.empty()) return array_text(elements);
    return write_array_literal(ArrayLiteral{elements, {elements.size()}, {lower}});
}

std::string array_of_arrays(const std::vector<std::string>& sub_arrays) {
    std::string out = "{";
    for (const std::string& sub_array : sub_arrays) {
        // An empty sub-array adds no row, as PostgreSQL's constructor drops it.
        if (trim(sub_array) == "{}") continue;
        // The length, not the loop's position, tells whether a row is already written, so a
        // skipped {} at the front leaves no comma behind.
        if (out.size() > 1) out += ',';
        out += trim(sub_array);
    }
    return out + "}";
}

namespace {

// The count of dimensions of an array text (0 for {}), nothing when it is no array.
std::optional<std::size_t> dimension_count(std::string_view value) {
    // The strict reader knows the depth. A text that only array_elements can split counts as one
    // dimension.
    if (Result<ArrayLiteral> read = read_array_literal(value)) return read->dimensions.size();
    if (!array_elements(value)) return std::nullopt;
    return 1;
}

// Called with the greatest depth among the pieces, 2 or more. A piece gives one row when it is one
// dimension shallower, or its own rows when it is as deep: {{1,2},{3,4}} and {5,6} give
// {{1,2},{3,4},{5,6}}.
Result<std::string> concatenate_rows(const std::vector<ArrayPiece>& pieces, std::size_t depth) {
    std::vector<std::string> rows;
    for (const ArrayPiece& piece : pieces) {
        const std::size_t dims = piece.element ? 0 : dimension_count(piece.text).value_or(0);
        if (!piece.element && dims == 0) continue;  // {} adds nothing
        // A single element has 0 dimensions, and as depth is at least 2 it matches neither case
        // and ends in the error.
        if (dims + 1 == depth) {
            rows.push_back(piece.text);
        } else if (dims == depth) {
            std::optional<std::vector<std::string>> own = array_elements(piece.text);
            rows.insert(rows.end(), own->begin(), own->end());
        } else {
            return Error{std::string("cannot concatenate incompatible arrays")};
        }
    }
    return array_of_arrays(rows);
}

}  // namespace

Result<std::string> concatenate_arrays(const std::vector<ArrayPiece>& pieces) {
    // The first pass finds the greatest depth and refuses pieces that are no arrays; the second
    // relies on that and uses array_elements' result untested.
    std::size_t depth = 0;
    for (const ArrayPiece& piece : pieces) {
        if (piece.element) continue;
        const std::optional<std::size_t> dims = dimension_count(piece.text);
        if (!dims) return Error{"malformed array literal: \"" + piece.text + "\""};
        depth = std::max(depth, *dims);
    }
    if (depth > 1) return concatenate_rows(pieces, depth);
    std::vector<std::string> elements;
    std::optional<std::int64_t> lower;
    for (const ArrayPiece& piece : pieces) {
        if (piece.element) {
            elements.push_back(piece.text);
            continue;
        }
        std::optional<std::vector<std::string>> own = array_elements(piece.text);
        // Only a non-empty array sets the start. The element x before [0:1]={a,b} takes its bound
        // too, and three elements from 0 give [0:2]={x,a,b}.
        if (!lower && !own->empty()) lower = first_lower_bound(piece.text);
        elements.insert(elements.end(), own->begin(), own->end());
    }
    return array_text_from(elements, lower.value_or(1));
}

std::optional<std::size_t> array_cardinality(std::string_view value) {
    // Only the strict reader counts here: {{1,2},{3,4}} gives 4 and {} gives 0.
    Result<ArrayLiteral> read = read_array_literal(value);
    if (!read) return std::nullopt;
    return read->elements.size();
}

ArrayArg array_arg(const CallArgs& args, std::string_view piece) {
    piece = trim(piece);
    if (istarts_with_ascii(piece, "ARRAY[") && piece.ends_with(']')) {
        std::vector<std::string> elements;
        bool nested = false;
        // ARRAY[ has 6 characters and the closing bracket 1, so for ARRAY[1,2], 10 long, the cut
        // is 3 characters: 1,2.
        for (const auto item : split_arguments(piece.substr(6, piece.size() - 7))) {
            // ARRAY[[1, 2], [3, 4]]: an inner [...] or ARRAY[...] is a sub-array, one row of the
            // next dimension.
            const bool sub_array = item.starts_with('[') || istarts_with_ascii(item, "ARRAY[");
            nested = nested || sub_array;
            // A bare inner bracket gets the word ARRAY put before it and goes through array_arg
            // again, level by level; other items are evaluated as expressions.
            std::string v = item.starts_with('[')
                                ? array_arg(args, "ARRAY" + std::string(item)).value
                                : eval_piece(args, item);
            if (is_error_text(v)) return {std::nullopt, v};
            elements.push_back(std::move(v));
        }
        // With sub-arrays, elements holds their texts and value joins them as rows, since
        // array_text would quote their braces.
        return {elements, nested ? array_of_arrays(elements) : array_text(elements)};
    }
    std::string v = eval_piece(args, piece);
    return {array_elements(v), v};
}

}  // namespace kivdb::fn
