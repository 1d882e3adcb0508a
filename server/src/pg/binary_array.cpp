// PostgreSQL's binary array format for parameters.
#include "pg/binary_array.h"

#include <limits>
#include <vector>

#include "core/array_types.h"
#include "expr/functions/array_text.h"
#include "expr/value_text.h"
#include "pg/backend_messages.h"
#include "pg/binary_format.h"

namespace qorkiv {

namespace {

constexpr std::int32_t kMaxDimensions = 6;  // PostgreSQL's MAXDIM

// Reads big-endian Int32 fields off the front of a value.
class FieldReader {
  public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::int32_t> int32() {
        // at_ never passes the end, so the subtraction cannot wrap. A failed read leaves the
        // position where it was.
        if (bytes_.size() - at_ < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Without the unsigned cast a byte of 0x80 or more could be sign-extended and
            // overwrite the higher bits.
            value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
        }
        at_ += 4;
        return static_cast<std::int32_t>(value);
    }

    std::optional<std::string_view> take(std::size_t n) {
        // Comparing with what is left, instead of adding n to at_, keeps a huge n from overflowing
        // the sum.
        if (bytes_.size() - at_ < n) return std::nullopt;
        // The view points into the caller's bytes; nothing is copied.
        const std::string_view out = bytes_.substr(at_, n);
        at_ += n;
        return out;
    }

    std::size_t left() const { return bytes_.size() - at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

kivdb::Error malformed_array() { return kivdb::Error{"incorrect binary data format in array"}; }

// Reads the dimensions into `array`; false when they are out of range or promise more elements
// than the bytes left could hold (each takes at least its length word).
bool read_dimensions(FieldReader& reader, std::int32_t count, kivdb::fn::ArrayLiteral& array) {
    std::size_t total = 1;
    for (std::int32_t d = 0; d < count; ++d) {
        const std::optional<std::int32_t> length = reader.int32();
        const std::optional<std::int32_t> lower = reader.int32();
        if (!length || !lower || *length < 0) return false;
        const auto n = static_cast<std::size_t>(*length);
        // Dividing avoids an overflow in total * n, and the n != 0 test avoids dividing by zero.
        // After this check the product is no larger than the bytes left.
        if (n != 0 && total > reader.left() / n) return false;
        total *= n;
        array.dimensions.push_back(n);
        array.lower_bounds.push_back(*lower);
    }
    // One zero-length dimension makes the whole array empty, so all dimensions are dropped and the
    // caller expects no elements.
    if (count == 0 || total == 0) {
        array.dimensions.clear();
        array.lower_bounds.clear();
        return true;
    }
    // Each element needs a 4-byte length word, so 2 by 3 dimensions need at least 24 bytes left.
    // This bounds the element loop by the size of the input.
    return total <= reader.left() / 4;
}

}  // namespace

kivdb::Result<std::string> decode_binary_array(std::string_view bytes, std::int32_t array_oid) {
    const std::int32_t element_oid = kivdb::array_element_oid(array_oid);
    FieldReader reader(bytes);
    const std::optional<std::int32_t> dimensions = reader.int32();
    const std::optional<std::int32_t> flags = reader.int32();
    const std::optional<std::int32_t> sent_element = reader.int32();
    if (!dimensions || !flags || !sent_element) return malformed_array();
    if (*dimensions < 0 || *dimensions > kMaxDimensions) {
        return kivdb::Error{"invalid number of dimensions: " + std::to_string(*dimensions)};
    }
    // The flag is only checked for range. NULLs are recognised by their length of -1, whichever
    // flag was sent.
    if (*flags != 0 && *flags != 1) return kivdb::Error{"invalid array flags"};
    if (*sent_element != element_oid) {
        return kivdb::Error{"binary data has array element type " + std::to_string(*sent_element) +
                            " instead of expected " + std::to_string(element_oid)};
    }
    kivdb::fn::ArrayLiteral array;
    if (!read_dimensions(reader, *dimensions, array)) return malformed_array();
    // No dimensions means no elements, whereas an empty product would be 1. The product cannot
    // overflow, as read_dimensions has bounded it.
    std::size_t count = array.dimensions.empty() ? 0 : 1;
    for (std::size_t n : array.dimensions) count *= n;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::int32_t> length = reader.int32();
        // Lengths below -1 are refused before the cast to size_t, which would turn them into huge
        // sizes.
        if (!length || *length < -1) return malformed_array();
        if (*length == -1) {
            array.elements.emplace_back(kivdb::kNullText);
            continue;
        }
        const std::optional<std::string_view> element =
            reader.take(static_cast<std::size_t>(*length));
        if (!element) return malformed_array();
        // Each element is decoded like a lone parameter of its type, so the same size and UTF-8
        // checks apply to it.
        kivdb::Result<std::string> text = decode_binary_parameter(*element, element_oid);
        if (!text) return kivdb::Error{text.error()};
        array.elements.push_back(std::move(*text));
    }
    // Bytes after the last element mean that the dimensions and the data disagree.
    if (reader.left() != 0) return malformed_array();
    return kivdb::fn::write_array_literal(array);
}

void append_binary_array_cell(std::string& out, std::string_view cell, std::int32_t array_oid) {
    const std::int32_t element_oid = kivdb::array_element_oid(array_oid);
    kivdb::Result<kivdb::fn::ArrayLiteral> read = kivdb::fn::read_array_literal(cell);
    // Text that cannot be read becomes an array with no dimensions: a cell of 12 bytes holding 0,
    // 0 and the element OID.
    const kivdb::fn::ArrayLiteral array = read ? std::move(*read) : kivdb::fn::ArrayLiteral{};
    // The elements are encoded first because the has-NULL flag stands before them in the header
    // and is known only after the loop.
    std::string body;
    bool has_null = false;
    for (const std::string& element : array.elements) {
        if (element == kivdb::kNullText) {
            has_null = true;
            append_int32(body, -1);
        } else {
            // This writes the element's length word as well as its bytes.
            append_binary_cell(body, element, element_oid);
        }
    }
    std::string head;
    append_int32(head, static_cast<std::int32_t>(array.dimensions.size()));
    append_int32(head, has_null ? 1 : 0);
    append_int32(head, element_oid);
    for (std::size_t d = 0; d < array.dimensions.size(); ++d) {
        append_int32(head, static_cast<std::int32_t>(array.dimensions[d]));
        // Without stored lower bounds each dimension starts at 1, PostgreSQL's default; otherwise
        // there must be one bound per dimension.
        append_int32(head, array.lower_bounds.empty()
                               ? 1
                               : static_cast<std::int32_t>(array.lower_bounds[d]));
    }
    // For {1,2} as int4[] the header takes 12 + 8 = 20 bytes and the elements 2 * (4 + 4) = 16, so
    // the length is 36.
    append_int32(out, static_cast<std::int32_t>(head.size() + body.size()));
    out += head;
    out += body;
}

}  // namespace qorkiv
