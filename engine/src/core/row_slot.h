// RowSlot: one stored row of a table, read and written only through its accessors.
//
// Readers get a cell either as a Value (an owned copy) or as a CellView (no copy, valid until
// the row is next written); whole-row readers decode the row into a scratch vector they keep
// between rows. Writers replace cells or the whole row. Keeping every user behind these
// accessors leaves the in-memory layout of a row free to change without touching the
// statements that read it.
//
// The layout: one allocation per row holding a tag byte per cell, then each cell's payload in
// column order, packed. A tag names the cell's type and its form; the form says which Value
// fields are not at their defaults (an integer in 2, 4 or 8 bytes, a double's 8 bytes, a text
// as its length and bytes) and so how many payload bytes follow. A cell whose fields fit no
// single form (a NULL with a payload, an integer beside a text) keeps all of them, so every
// Value reads back exactly as it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"

namespace kivdb {

// A stored cell seen in place: the Value fields without owning the text. Valid until the row
// it came from is written.
struct CellView {
    ValueType value_type = ValueType::Text;
    bool is_null = true;
    std::int64_t int_val = 0;
    double float_val = 0.0;
    std::string_view text;
    std::uint16_t scale = 0;

    // The view of a Value held elsewhere (valid while it is).
    static CellView of(const Value& v) {
        return CellView{v.value_type, v.is_null, v.int_val, v.float_val, v.text, v.scale};
    }
    // An owned Value with the same fields.
    Value to_value() const;
};

// The cells a reader needs: every cell, or the listed positions (ascending, no repeats).
// Computed once per statement from what its expressions read.
struct CellSet {
    bool every = true;
    std::vector<std::size_t> positions;

    // No cell at all (add positions to it).
    static CellSet none() { return CellSet{false, {}}; }
    // Adds one position; nothing changes when the set holds every cell.
    void add(std::size_t position);
    // Adds every position of `other`.
    void merge(const CellSet& other);
};

class RowSlot {
  public:
    RowSlot() = default;
    RowSlot(const std::vector<Value>& values, bool is_live) : live(is_live) { encode(values); }
    RowSlot(const RowSlot& other);
    RowSlot(RowSlot&& other) noexcept;
    RowSlot& operator=(const RowSlot& other);
    RowSlot& operator=(RowSlot&& other) noexcept;
    ~RowSlot();

    // False once the row is deleted; a dead row keeps its position until compaction.
    bool live = true;

    // Number of cells (one per column the table had when the row was last written).
    std::size_t width() const { return width_; }
    // The cell at `column` as an owned Value; NULL past the row's width.
    Value value(std::size_t column) const { return view(column).to_value(); }
    // The cell at `column` in place; a NULL view past the row's width.
    CellView view(std::size_t column) const;
    // The cells side by side, for readers that need them so (the expression evaluator),
    // decoded into `scratch`, whose texts keep their capacity from row to row. Valid until
    // `scratch` changes.
    std::span<const Value> cells(std::vector<Value>& scratch) const;
    // An owned copy of the whole row.
    std::vector<Value> copy_values() const;
    // The cells of `needed` decoded into `scratch` as cells(scratch) decodes them; `scratch`
    // still holds one Value per cell and the others read as NULL, so a reader of a few columns
    // of a wide row does not pay for the rest.
    std::span<const Value> cells(std::vector<Value>& scratch, const CellSet& needed) const;

    // Replaces the cell at `column` (which must be below width()).
    void set_value(std::size_t column, Value value);
    // Replaces the whole row.
    void assign(const std::vector<Value>& values) { encode(values); }
    // Takes the row's values out, leaving it empty (for undo images and rewrites).
    std::vector<Value> take_values();
    // Adds a cell at the end (a column added) or removes one (a column dropped).
    void append_value(Value value);
    void erase_value(std::size_t column);

    // A row holding exactly the cells `cells` views, encoded as a row written from Values with
    // the same fields is, without owning a copy of them first (a reader of stored cells).
    static RowSlot from_cells(std::span<const CellView> cells, bool is_live);

  private:
    void encode(const std::vector<Value>& values);
    // Encodes `width` cells, the c-th seen as `cell_at(c)` (a CellView).
    template <class CellAt>
    void encode_cells(std::size_t width, const CellAt& cell_at);
    void release();
    // Bytes of the row's allocation (tags and payloads).
    std::size_t encoded_size() const;

    unsigned char* data_ = nullptr;
    std::uint32_t width_ = 0;
};

}  // namespace kivdb
