// Journal entries' answers and their fingerprints.
#include "t1000/t1000_journal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <optional>
#include <vector>

namespace qorkiv {

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// A second hash, independent of std::hash's, so that one collision does not make two sets equal.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = kFnvOffset;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= kFnvPrime;
    }
    return hash;
}

template <typename Number>
void append_number(std::string& out, Number number) {
    const auto bits = std::bit_cast<std::array<char, sizeof(Number)>>(number);
    out.append(bits.data(), bits.size());
}

void append_text(std::string& out, std::string_view text) {
    append_number(out, text.size());
    out.append(text);
}

// Every field of the value, so that values the client could tell apart never encode alike.
void append_value(std::string& out, const kivdb::Value& value) {
    out.push_back(static_cast<char>(value.value_type));
    out.push_back(value.is_null ? 'N' : 'V');
    append_number(out, value.scale);
    append_number(out, value.int_val);
    append_number(out, value.float_val);
    append_text(out, value.text);
}

using RowImage = std::optional<std::vector<kivdb::Value>>;

void append_image(std::string& out, const RowImage& image) {
    if (!image) {
        out.push_back('-');
        return;
    }
    out.push_back('+');
    append_number(out, image->size());
    for (const kivdb::Value& value : *image) append_value(out, value);
}

RowImage image_at(const kivdb::RowList& rows, std::size_t row) {
    if (row >= rows.size() || !rows[row].live) return std::nullopt;
    return rows[row].copy_values();
}

// Adds the rows of one chunk that differ between `before` and `now` (row slots from `first`).
void add_chunk_changes(std::string_view table, const kivdb::RowList& before,
                       const kivdb::RowList& now, std::size_t first, RowSetDigest& changed) {
    const std::size_t end =
        std::min(first + kivdb::RowList::kChunkRows, std::max(before.size(), now.size()));
    for (std::size_t row = first; row < end; ++row) {
        RowImage was = image_at(before, row);
        RowImage is = image_at(now, row);
        if (was == is) continue;
        std::string member;
        append_text(member, table);
        append_image(member, was);
        append_image(member, is);
        changed.add(member);
    }
}

// Whether the chunk holding row `first` is still the one `before` shares with `now`.
bool chunk_shared(const kivdb::RowList& before, const kivdb::RowList& now, std::size_t first) {
    return first < before.size() && first < now.size() && &before[first] == &now[first];
}

std::string row_member(const kivdb::ResultRow& row) {
    std::string member;
    for (const std::string& cell : row) append_text(member, cell);
    return member;
}

}  // namespace

void RowSetDigest::add(std::string_view member) {
    ++count_;
    murmur_sum_ += std::hash<std::string_view>{}(member);
    fnv_sum_ += fnv1a(member);
}

WriteAnswer visible_answer_of(const kivdb::QueryResult& result) {
    WriteAnswer answer;
    answer.tag = result.message;
    answer.affected = result.affected;
    for (const kivdb::ResultRow& row : result.rows) answer.returned.add(row_member(row));
    return answer;
}

RowsBefore::RowsBefore(const kivdb::Engine& engine) : rows_(engine.store().rows) {}

WriteAnswer RowsBefore::answer_after(const kivdb::Engine& engine,
                                     const kivdb::QueryResult& result) const {
    WriteAnswer answer = visible_answer_of(result);
    const kivdb::TableStore& store = engine.store();
    const kivdb::RowList none;
    for (std::size_t table = 0; table < store.rows.size(); ++table) {
        const kivdb::RowList& before = table < rows_.size() ? rows_[table] : none;
        const kivdb::RowList& now = store.rows[table];
        const std::string_view name = store.tables[table].name;
        const std::size_t end = std::max(before.size(), now.size());
        for (std::size_t first = 0; first < end; first += kivdb::RowList::kChunkRows) {
            if (!chunk_shared(before, now, first)) {
                add_chunk_changes(name, before, now, first, answer.changed);
            }
        }
    }
    return answer;
}

bool same_visible_answer(const WriteAnswer& journalled, const WriteAnswer& replayed) {
    return journalled.tag == replayed.tag && journalled.affected == replayed.affected &&
           journalled.returned == replayed.returned;
}

kivdb::QueryResult serialization_failure() {
    return kivdb::QueryResult::error("could not serialize access due to concurrent update",
                                     "40001");
}

}  // namespace qorkiv
