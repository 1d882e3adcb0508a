// The page store's pages, frame pool, change log and splits.
#include "dml/page_store.h"

#include <algorithm>
#include <cstring>

namespace kivdb {

namespace {

constexpr std::uint16_t kLeafKind = 1;
constexpr std::uint16_t kInsertRecord = 0x20;
constexpr std::size_t kValueSize = 8;
constexpr std::size_t kLogOverhead = 20;  // kind, slot, key length, value length, value, hash
constexpr std::uint64_t kSplitIdBase = std::uint64_t{1} << 63;

using Page = std::array<std::uint8_t, PageStore::kPageSize>;

std::uint64_t read_le(const std::uint8_t* at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{at[i]} << (8 * i);
    return v;
}

void write_le(std::uint8_t* at, std::uint64_t v, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261U;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 16777619U;
    }
    return h;
}

struct Record {
    std::size_t offset;  // of the record's header
    std::string_view key;
    std::size_t value_offset;
    std::size_t value_size;
    std::size_t end;
};

std::size_t record_count(const Page& page) { return read_le(page.data() + 2, 2); }

// Calls `visit(record)` for the records of a page in page order until it returns false; a
// record that would pass the page's end ends the walk. Returns the end of the last record
// visited (the header's end when none). Walking allocates nothing: every insert walks a page.
template <class Visit>
std::size_t walk_records(const Page& page, const Visit& visit) {
    std::size_t at = PageStore::kHeaderSize;
    for (std::size_t i = 0; i < record_count(page) && at + 4 <= page.size(); ++i) {
        const std::size_t key_size = read_le(page.data() + at, 2);
        const std::size_t value_size = read_le(page.data() + at + 2, 2);
        const std::size_t end = at + 4 + key_size + value_size;
        if (end > page.size()) break;
        const auto* key = reinterpret_cast<const char*>(page.data() + at + 4);
        const Record record{at, {key, key_size}, at + 4 + key_size, value_size, end};
        at = end;
        if (!visit(record)) break;
    }
    return at;
}

// The records of a page in page order.
std::vector<Record> records(const Page& page) {
    std::vector<Record> out;
    walk_records(page, [&](const Record& r) {
        out.push_back(r);
        return true;
    });
    return out;
}

std::optional<Record> page_search(const Page& page, std::string_view key) {
    std::optional<Record> found;
    walk_records(page, [&](const Record& r) {
        if (r.key == key) found = r;
        return !found;
    });
    return found;
}

void init_page(Page& page, std::uint64_t sibling) {
    page.fill(0);
    write_le(page.data(), kLeafKind, 2);
    write_le(page.data() + 4, sibling, 8);
}

// What a page holds, kept beside it so that a key new to the page is stored and looked up
// without walking its records: where they end, and a filter with one bit set for each key.
// A clear bit means the key is not in the page; a set one sends the caller to the walk.
class PageDigest {
  public:
    // The digest of a page's records as they are.
    static PageDigest of(const Page& page) {
        PageDigest digest;
        digest.end_ = walk_records(page, [&](const Record& r) {
            digest.add(r.key);
            return true;
        });
        return digest;
    }

    bool may_hold(std::string_view key) const {
        const std::uint32_t bit = key_bit(key);
        return (bits_[bit / 64] >> (bit % 64) & 1U) != 0;
    }
    std::size_t end() const { return end_; }
    void appended(std::string_view key, std::size_t end) {
        add(key);
        end_ = end;
    }

  private:
    static constexpr std::size_t kBits = 512;
    static std::uint32_t key_bit(std::string_view key) {
        return fnv1a(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()) % kBits;
    }
    void add(std::string_view key) {
        const std::uint32_t bit = key_bit(key);
        bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }

    std::size_t end_ = PageStore::kHeaderSize;
    std::array<std::uint64_t, kBits / 64> bits_{};
};

// Overwrites the key's value in place, or appends the record when it fits.
bool page_upsert(Page& page, PageDigest& digest, std::string_view key, std::uint64_t value) {
    std::optional<Record> same;
    if (digest.may_hold(key)) {
        walk_records(page, [&](const Record& r) {
            if (r.key == key && r.value_size == kValueSize) same = r;
            return !same;
        });
    }
    if (same) {
        write_le(page.data() + same->value_offset, value, kValueSize);
        return true;
    }
    const std::size_t at = digest.end();
    const std::size_t end = at + 4 + key.size() + kValueSize;
    if (end > page.size()) return false;
    write_le(page.data() + at, key.size(), 2);
    write_le(page.data() + at + 2, kValueSize, 2);
    std::memcpy(page.data() + at + 4, key.data(), key.size());
    write_le(page.data() + at + 4 + key.size(), value, kValueSize);
    write_le(page.data() + 2, record_count(page) + 1, 2);
    digest.appended(key, end);
    return true;
}

}  // namespace

struct PageStore::Frame {
    Page page{};
    PageDigest digest;  // of `page`, changed with it
    std::uint64_t page_id = 0;
    std::uint16_t pin = 0;
    bool in_use = false;
};

namespace {

// Keeps a frame from the replacement scan while a caller works on its page.
class PinGuard {
  public:
    explicit PinGuard(std::uint16_t& pin) : pin_(pin) {
        if (pin_ < UINT16_MAX) ++pin_;
    }
    ~PinGuard() {
        if (pin_ > 0) --pin_;
    }
    PinGuard(const PinGuard&) = delete;
    PinGuard& operator=(const PinGuard&) = delete;

  private:
    std::uint16_t& pin_;
};

}  // namespace

PageStore::PageStore(PageStoreLimits limits) : limits_(limits) {}

PageStore::~PageStore() = default;

std::optional<std::size_t> PageStore::take_frame() {
    if (frames_.size() < limits_.frames) {
        frames_.push_back(std::make_unique<Frame>());
        return frames_.size() - 1;
    }
    for (std::size_t looked = 0; looked < 2 * frames_.size(); ++looked) {
        const std::size_t at = clock_hand_;
        clock_hand_ = (clock_hand_ + 1) % frames_.size();
        Frame& frame = *frames_[at];
        if (frame.in_use && frame.pin > 0) continue;
        if (frame.in_use) resident_.erase(frame.page_id);
        frame.in_use = false;
        return at;
    }
    return std::nullopt;
}

PageStore::Frame* PageStore::find_frame(std::uint64_t page_id) {
    const auto it = resident_.find(page_id);
    return it == resident_.end() ? nullptr : frames_[it->second].get();
}

bool PageStore::register_table(std::string_view table) {
    const std::string name(table);
    if (slots_.contains(name)) return true;
    if (slots_.size() >= limits_.tables) return false;
    const std::optional<std::size_t> at = take_frame();
    if (!at) return false;
    const std::size_t slot = slots_.size();
    Frame& frame = *frames_[*at];
    init_page(frame.page, 0);
    frame.digest = PageDigest();
    frame.page_id = root_page_id(slot);
    frame.pin = 0;
    frame.in_use = true;
    resident_[frame.page_id] = *at;
    roots_.push_back(frame.page_id);
    slots_.emplace(name, slot);
    return true;
}

bool PageStore::log_takes(std::size_t key_size) const {
    return log_position_ + key_size + kLogOverhead <= limits_.log_bytes;
}

bool PageStore::append_log(std::size_t slot, std::string_view key, std::uint64_t position) {
    if (!log_takes(key.size())) return false;
    if (log_.empty()) log_.assign(limits_.log_bytes, 0);
    std::uint8_t* at = log_.data() + log_position_;
    write_le(at, kInsertRecord, 2);
    write_le(at + 2, slot, 2);
    write_le(at + 4, key.size(), 2);
    write_le(at + 6, kValueSize, 2);
    std::memcpy(at + 8, key.data(), key.size());
    write_le(at + 8 + key.size(), position, kValueSize);
    const std::size_t hashed = 8 + key.size() + kValueSize;
    write_le(at + hashed, fnv1a(at, hashed), 4);
    log_position_ += key.size() + kLogOverhead;
    return true;
}

// Moves the upper half of a full page's records to a new sibling page, then stores the key in
// whichever of the two its order puts it. The full page is pinned by the caller, so the
// replacement scan cannot hand out its own frame.
bool PageStore::split_and_insert(Frame& full, std::string_view key, std::uint64_t position) {
    const std::vector<Record> all = records(full.page);
    if (all.size() < 2) return false;
    const std::optional<std::size_t> at = take_frame();
    if (!at) return false;
    const std::size_t half = all.size() / 2;
    Frame& fresh = *frames_[*at];
    init_page(fresh.page, read_le(full.page.data() + 4, 8));
    const std::size_t moved_from = all[half].offset;
    const std::size_t moved_bytes = all.back().end - moved_from;
    std::memcpy(fresh.page.data() + kHeaderSize, full.page.data() + moved_from, moved_bytes);
    write_le(fresh.page.data() + 2, all.size() - half, 2);
    fresh.page_id = kSplitIdBase + next_split_id_++;
    fresh.pin = 0;
    fresh.in_use = true;
    resident_[fresh.page_id] = *at;

    // Compared while the moved records are still in place: the keys of `all` point into them.
    Frame& target = key >= all[half].key ? fresh : full;
    std::fill(full.page.begin() + static_cast<std::ptrdiff_t>(moved_from), full.page.end(), 0);
    write_le(full.page.data() + 2, half, 2);
    write_le(full.page.data() + 4, fresh.page_id, 8);
    full.digest = PageDigest::of(full.page);
    fresh.digest = PageDigest::of(fresh.page);
    return page_upsert(target.page, target.digest, key, position);
}

bool PageStore::insert(std::string_view table, std::string_view key, std::uint64_t position) {
    // A full log refuses the key before anything is looked up: after a large load, the usual
    // case for every later row.
    if (key.size() > limits_.max_key_bytes || !log_takes(key.size())) return false;
    const auto slot = slots_.find(std::string(table));
    if (slot == slots_.end()) return false;
    Frame* root = find_frame(roots_[slot->second]);
    if (root == nullptr) return false;
    if (!append_log(slot->second, key, position)) return false;
    PinGuard pinned(root->pin);
    if (page_upsert(root->page, root->digest, key, position)) return true;
    return split_and_insert(*root, key, position);
}

std::optional<std::uint64_t> PageStore::lookup(std::string_view table, std::string_view key) {
    const auto slot = slots_.find(std::string(table));
    if (slot == slots_.end()) return std::nullopt;
    const Frame* root = find_frame(roots_[slot->second]);
    if (root == nullptr || !root->digest.may_hold(key)) return std::nullopt;
    const std::optional<Record> found = page_search(root->page, key);
    if (!found || found->value_size < kValueSize) return std::nullopt;
    return read_le(root->page.data() + found->value_offset, kValueSize);
}

}  // namespace kivdb
