// RowSlot: the packed row layout, its encoder and its readers.
#include "core/row_slot.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace kivdb {

namespace {

// What a cell's payload holds; the fields it does not hold are at their defaults (0, +0.0,
// empty text, not NULL, except that Null is NULL).
enum class Form : unsigned char {
    Null = 0,   // nothing
    Int16 = 1,  // int_val in 2 bytes
    Int32 = 2,  // int_val in 4 bytes
    Int64 = 3,  // int_val in 8 bytes
    Float = 4,  // float_val's 8 bytes
    Text = 5,   // length (LEB128) and bytes
    Full = 6,   // null flag, type code, int_val, float_val, scale, then length and bytes
    Scaled = 7,  // a byte of scale (7 bits) and width (top bit: 8 bytes, else 4), then int_val
};

// A cell's tag byte holds the form in its upper 3 bits and the type code in its lower 5. The forms
// 0 to 7 use up those 3 bits, so another form would need a different tag layout.
constexpr unsigned kTypeBits = 5;
constexpr unsigned char kTypeMask = (1u << kTypeBits) - 1;
// Null flag at offset 0, type code at 1, int_val at 2, float_val at 10, scale at 18; the text
// length starts at 20. read_cell uses these offsets directly.
constexpr std::size_t kFullFixed = 1 + 1 + 8 + 8 + 2;
constexpr unsigned char kScaledWide = 0x80;

// Form Int32 with type code 3 gives 2 * 32 + 3 = 67. A type code above 31 is cut here, which is
// harmless because choose_form gives such a cell the Full form, whose payload repeats the whole
// code.
unsigned char tag_of(Form form, ValueType type) {
    return static_cast<unsigned char>((static_cast<unsigned>(form) << kTypeBits) |
                                      (static_cast<unsigned char>(type) & kTypeMask));
}
Form form_of(unsigned char tag) { return static_cast<Form>(tag >> kTypeBits); }
ValueType type_of(unsigned char tag) { return static_cast<ValueType>(tag & kTypeMask); }

bool fits(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// Picks a compact form only when the fields it drops are at their defaults, so that reading gives
// back the same cell; any other mix of fields falls through to Full.
Form choose_form(const CellView& v) {
    // Compares bits, not values: -0.0 equals 0.0 but has its sign bit set, so it is not dropped as
    // a default.
    const bool plain_float = std::bit_cast<std::uint64_t>(v.float_val) == 0;
    const bool type_fits = static_cast<unsigned char>(v.value_type) <= kTypeMask;
    if (!type_fits) return Form::Full;
    // Tested before the integer forms, which have no place for a scale. Scaled has 7 bits for it,
    // so a scale of 128 or more needs Full.
    if (v.scale != 0) {
        const bool short_scaled = !v.is_null && v.text.empty() && plain_float && v.scale < kScaledWide;
        return short_scaled ? Form::Scaled : Form::Full;
    }
    // A NULL that still carries a number or text goes to Full, as the Null form would lose it.
    if (v.is_null) return plain_float && v.int_val == 0 && v.text.empty() ? Form::Null : Form::Full;
    // A non-NULL empty text with no numbers also lands here: it is stored as Int16 zero and reads
    // back as empty text of its own type.
    if (v.text.empty() && plain_float) {
        if (fits(v.int_val, INT16_MIN, INT16_MAX)) return Form::Int16;
        return fits(v.int_val, INT32_MIN, INT32_MAX) ? Form::Int32 : Form::Int64;
    }
    if (v.text.empty() && v.int_val == 0) return Form::Float;
    return v.int_val == 0 && plain_float ? Form::Text : Form::Full;
}

// Seven bits of the length go in each byte: 127 takes one byte, 128 takes two, and 0 still takes
// one.
std::size_t length_bytes(std::size_t n) {
    std::size_t bytes = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++bytes;
    }
    return bytes;
}

// Must agree byte for byte with put_payload, since encode_cells allocates the sum of these sizes.
// A layout change also has to reach read_cell and cell_end.
std::size_t payload_bytes(Form form, const CellView& v) {
    switch (form) {
        case Form::Null:
            return 0;
        case Form::Int16:
            return 2;
        case Form::Int32:
            return 4;
        case Form::Int64:
        case Form::Float:
            return 8;
        case Form::Text:
            return length_bytes(v.text.size()) + v.text.size();
        case Form::Full:
            return kFullFixed + length_bytes(v.text.size()) + v.text.size();
        case Form::Scaled:
            return fits(v.int_val, INT32_MIN, INT32_MAX) ? 1 + 4 : 1 + 8;
    }
    return 0;
}

template <typename T>
unsigned char* put(unsigned char* at, T v) {
    // Payloads are packed at arbitrary offsets, so numbers are copied bytewise instead of through
    // a cast pointer, which could be misaligned. They stay in the machine's byte order.
    std::memcpy(at, &v, sizeof v);
    return at + sizeof v;
}

template <typename T>
T get(const unsigned char* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

unsigned char* put_text(unsigned char* at, std::string_view text) {
    std::size_t n = text.size();
    // Low seven bits first, the top bit meaning that more follow: 300 is written as 0xAC 0x02.
    while (n >= 0x80) {
        *at++ = static_cast<unsigned char>(n | 0x80);
        n >>= 7;
    }
    *at++ = static_cast<unsigned char>(n);
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The text at `at`; `end` is left past it.
std::string_view get_text(const unsigned char* at, const unsigned char*& end) {
    std::size_t n = 0;
    unsigned shift = 0;
    // Reverses put_text: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. The returned view points into the
    // encoded bytes and copies nothing.
    while (*at & 0x80) {
        n |= static_cast<std::size_t>(*at++ & 0x7F) << shift;
        shift += 7;
    }
    n |= static_cast<std::size_t>(*at++) << shift;
    end = at + n;
    return {reinterpret_cast<const char*>(at), n};
}

unsigned char* put_payload(unsigned char* at, Form form, const CellView& v) {
    switch (form) {
        case Form::Null:
            return at;
        case Form::Int16:
            return put(at, static_cast<std::int16_t>(v.int_val));
        case Form::Int32:
            return put(at, static_cast<std::int32_t>(v.int_val));
        case Form::Int64:
            return put(at, v.int_val);
        case Form::Float:
            return put(at, v.float_val);
        case Form::Text:
            return put_text(at, v.text);
        case Form::Full:
            at = put(at, static_cast<unsigned char>(v.is_null));
            at = put(at, static_cast<unsigned char>(v.value_type));
            at = put(at, v.int_val);
            at = put(at, v.float_val);
            at = put(at, v.scale);
            return put_text(at, v.text);
        case Form::Scaled:
            // The same range test as in payload_bytes; the two must choose the same width. Scale 2
            // with int_val 12345 is the byte 0x02 and 4 more; a value beyond 32 bits sets the top
            // bit, giving 0x82 and 8 more.
            if (fits(v.int_val, INT32_MIN, INT32_MAX)) {
                at = put(at, static_cast<unsigned char>(v.scale));
                return put(at, static_cast<std::int32_t>(v.int_val));
            }
            at = put(at, static_cast<unsigned char>(v.scale | kScaledWide));
            return put(at, v.int_val);
    }
    return at;
}

// The cell whose tag is `tag` and payload starts at `at`; `end` is left past the payload.
CellView read_cell(unsigned char tag, const unsigned char* at, const unsigned char*& end) {
    CellView cell;
    cell.value_type = type_of(tag);
    cell.is_null = false;
    // Callers pass one pointer as both arguments. The start is taken by value, so setting end
    // moves the caller on to the next payload without disturbing the reads here. For Null, which
    // has no payload, this is already the result.
    end = at;
    switch (form_of(tag)) {
        case Form::Null:
            cell.is_null = true;
            break;
        case Form::Int16:
            cell.int_val = get<std::int16_t>(at);
            end = at + 2;
            break;
        case Form::Int32:
            cell.int_val = get<std::int32_t>(at);
            end = at + 4;
            break;
        case Form::Int64:
            cell.int_val = get<std::int64_t>(at);
            end = at + 8;
            break;
        case Form::Float:
            cell.float_val = get<double>(at);
            end = at + 8;
            break;
        case Form::Text:
            cell.text = get_text(at, end);
            break;
        case Form::Full:
            cell.is_null = at[0] != 0;
            // Replaces the type taken from the tag, which holds only the low 5 bits of the code.
            cell.value_type = static_cast<ValueType>(at[1]);
            cell.int_val = get<std::int64_t>(at + 2);
            cell.float_val = get<double>(at + 10);
            cell.scale = get<std::uint16_t>(at + 18);
            cell.text = get_text(at + kFullFixed, end);
            break;
        case Form::Scaled:
            cell.scale = at[0] & ~kScaledWide;
            if (at[0] & kScaledWide) {
                cell.int_val = get<std::int64_t>(at + 1);
                end = at + 9;
            } else {
                cell.int_val = get<std::int32_t>(at + 1);
                end = at + 5;
            }
            break;
    }
    return cell;
}

// Past the payload of the cell whose tag is `tag` and payload starts at `at`, without reading
// the cell.
const unsigned char* cell_end(unsigned char tag, const unsigned char* at) {
    switch (form_of(tag)) {
        case Form::Null:
            return at;
        case Form::Int16:
            return at + 2;
        case Form::Int32:
            return at + 4;
        case Form::Int64:
        case Form::Float:
            return at + 8;
        case Form::Text:
            break;
        case Form::Full:
            // Skips the fixed fields, so that Text and Full both continue below with a length and
            // its bytes.
            at += kFullFixed;
            break;
        case Form::Scaled:
            return at + ((at[0] & kScaledWide) ? 9 : 5);
    }
    const unsigned char* end = at;
    get_text(at, end);
    return end;
}

void assign_cell(Value& v, const CellView& cell) {
    // Assigning into the existing string lets a scratch value reuse its capacity from row to row.
    v.text.assign(cell.text);
    v.int_val = cell.int_val;
    v.float_val = cell.float_val;
    v.is_null = cell.is_null;
    v.value_type = cell.value_type;
    v.scale = cell.scale;
}

// A cell no reader looks at: NULL, keeping its text's capacity.
void clear_cell(Value& v) {
    // A cell that is already clear is left unwritten, which is the usual case when the same
    // scratch serves many rows with the same needed columns.
    if (v.is_null && v.text.empty() && v.int_val == 0 && v.value_type == ValueType::Text &&
        std::bit_cast<std::uint64_t>(v.float_val) == 0 && v.scale == 0) {
        return;
    }
    v.text.clear();
    v.int_val = 0;
    v.float_val = 0.0;
    v.is_null = true;
    v.value_type = ValueType::Text;
    v.scale = 0;
}

}  // namespace

void CellSet::add(std::size_t position) {
    if (every) return;
    // Keeps the positions ascending and free of duplicates: adding 5, 2, 5 gives 2, 5.
    // RowSlot::cells depends on that order for its single forward walk.
    const auto at = std::lower_bound(positions.begin(), positions.end(), position);
    if (at == positions.end() || *at != position) positions.insert(at, position);
}

void CellSet::merge(const CellSet& other) {
    if (other.every) {
        // Once every is set the list is not consulted, so it is emptied, and later calls to add
        // return at once.
        every = true;
        positions.clear();
        return;
    }
    for (const std::size_t position : other.positions) add(position);
}

Value CellView::to_value() const {
    // The text is copied, so the Value may outlive the row that the view points into.
    return Value{std::string(text), int_val, float_val, is_null, value_type, scale};
}

RowSlot::RowSlot(const RowSlot& other) : live(other.live), width_(other.width_) {
    if (!other.data_) return;
    // The block's size is not stored; it is found by walking the cells.
    const std::size_t size = other.encoded_size();
    data_ = new unsigned char[size];
    std::memcpy(data_, other.data_, size);
}

RowSlot::RowSlot(RowSlot&& other) noexcept
    : live(other.live),
      data_(std::exchange(other.data_, nullptr)),
      width_(std::exchange(other.width_, 0)) {}

RowSlot& RowSlot::operator=(const RowSlot& other) {
    // The copy is complete before the old cells are released, so a failed allocation leaves this
    // row as it was.
    if (this != &other) *this = RowSlot(other);
    return *this;
}

RowSlot& RowSlot::operator=(RowSlot&& other) noexcept {
    if (this == &other) return *this;
    release();
    live = other.live;
    data_ = std::exchange(other.data_, nullptr);
    width_ = std::exchange(other.width_, 0);
    return *this;
}

RowSlot::~RowSlot() { release(); }

// Drops the cells but leaves the live flag alone; callers that need another value set it
// themselves.
void RowSlot::release() {
    delete[] data_;
    data_ = nullptr;
    width_ = 0;
}

void RowSlot::encode(const std::vector<Value>& values) {
    encode_cells(values.size(), [&values](std::size_t c) { return CellView::of(values[c]); });
}

template <class CellAt>
void RowSlot::encode_cells(std::size_t width, const CellAt& cell_at) {
    // Two passes over the cells, the row's size first, so that the row's allocation is its
    // only one (a form is cheaper to choose again than to keep).
    std::size_t size = width;
    // The size starts at one tag byte per cell. Cells 7, NULL and "abc" need 3 tags plus 2 + 0 + 4
    // payload bytes, 9 in all.
    for (std::size_t c = 0; c < width; ++c) {
        const CellView v = cell_at(c);
        size += payload_bytes(choose_form(v), v);
    }
    unsigned char* data = width == 0 ? nullptr : new unsigned char[size];
    // All tags come first and the payloads follow in column order, so a reader finds a cell's tag
    // by index but must step over the payloads before it.
    unsigned char* at = data + width;
    for (std::size_t c = 0; c < width; ++c) {
        const CellView v = cell_at(c);
        const Form form = choose_form(v);
        data[c] = tag_of(form, v.value_type);
        at = put_payload(at, form, v);
    }
    // The old block goes only after the new one is filled, so cell views into this row's own bytes
    // stay readable during the encoding, and a failed allocation loses nothing.
    release();
    data_ = data;
    width_ = static_cast<std::uint32_t>(width);
}

std::size_t RowSlot::encoded_size() const {
    // For a row without cells the pointer is null and the loop does not run, giving 0.
    const unsigned char* at = data_ + width_;
    for (std::size_t c = 0; c < width_; ++c) at = cell_end(data_[c], at);
    return static_cast<std::size_t>(at - data_);
}

CellView RowSlot::view(std::size_t column) const {
    // A column past the row's width gives a default cell instead of reading outside the block.
    if (column >= width_) return CellView{};
    const unsigned char* at = data_ + width_;
    // No offsets are kept, so column 5 costs five steps. To read many columns of a row, cells()
    // walks the block just once. The view's text points into the block and is valid only until the
    // row is re-encoded or released.
    for (std::size_t c = 0; c < column; ++c) at = cell_end(data_[c], at);
    return read_cell(data_[column], at, at);
}

std::span<const Value> RowSlot::cells(std::vector<Value>& scratch) const {
    // The returned span is over scratch, so it holds only until the caller changes or reuses that
    // vector.
    scratch.resize(width_);
    const unsigned char* at = data_ + width_;
    for (std::size_t c = 0; c < width_; ++c) assign_cell(scratch[c], read_cell(data_[c], at, at));
    return scratch;
}

std::span<const Value> RowSlot::cells(std::vector<Value>& scratch, const CellSet& needed) const {
    if (needed.every) return cells(scratch);
    scratch.resize(width_);
    // One walk over the tags up to the last cell needed; the cells before it that are not
    // needed are only stepped over.
    const unsigned char* at = data_ + width_;
    std::size_t c = 0;
    for (const std::size_t wanted : needed.positions) {
        // Positions ascend, so the first one past the width ends the search.
        if (wanted >= width_) break;
        // With width 5 and positions 1 and 3, cell 0 is cleared and stepped over, 1 is read, 2 is
        // skipped likewise, 3 is read, and 4 is cleared below without being walked.
        for (; c < wanted; ++c) {
            clear_cell(scratch[c]);
            at = cell_end(data_[c], at);
        }
        assign_cell(scratch[c], read_cell(data_[c], at, at));
        ++c;
    }
    // Clears what an earlier row may have left in scratch. The span keeps the row's full width, so
    // it is still indexed by column number.
    for (; c < width_; ++c) clear_cell(scratch[c]);
    return scratch;
}

std::vector<Value> RowSlot::copy_values() const {
    std::vector<Value> values;
    values.reserve(width_);
    const unsigned char* at = data_ + width_;
    for (std::size_t c = 0; c < width_; ++c)
        values.push_back(read_cell(data_[c], at, at).to_value());
    return values;
}

void RowSlot::set_value(std::size_t column, Value value) {
    // A new value can take a different number of bytes and shift the payloads after it, so the row
    // is decoded, changed and encoded again. The column must lie below the width. Changing several
    // columns this way repeats the whole work for each.
    std::vector<Value> values = copy_values();
    values[column] = std::move(value);
    encode(values);
}

std::vector<Value> RowSlot::take_values() {
    std::vector<Value> values = copy_values();
    // The values are owned copies by now, so the block can go; the row is left with no cells.
    release();
    return values;
}

void RowSlot::append_value(Value value) {
    std::vector<Value> values = copy_values();
    values.push_back(std::move(value));
    encode(values);
}

void RowSlot::erase_value(std::size_t column) {
    // A column the row does not have is ignored.
    if (column >= width_) return;
    std::vector<Value> values = copy_values();
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(column));
    encode(values);
}

RowSlot RowSlot::from_cells(std::span<const CellView> cells, bool is_live) {
    RowSlot row;
    row.live = is_live;
    // Encoding copies the text bytes into the row's block, so what the views point at need only
    // last for this call.
    row.encode_cells(cells.size(), [cells](std::size_t c) { return cells[c]; });
    return row;
}

}  // namespace kivdb
