// The DBMS_LOB locator calls over temporary LOBs kept in memory: CREATETEMPORARY, FREETEMPORARY,
// READ, WRITE, WRITEAPPEND, ERASE, TRIM, COPY and COMPARE. Nothing here is logged or undone; a
// locator lives until it is freed or the process ends.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// No temporary LOB grows past 1 GiB: a WRITE or COPY far beyond the end would otherwise ask for
// any amount of memory.
constexpr std::uint64_t kMaxLobBytes = std::uint64_t{1} << 30;

// As max_pieces this means no limit: the pieces are cut at all commas, however many there are.
constexpr std::size_t kEveryComma = 0;

// position + amount, the largest value when that overflows.
std::uint64_t range_end(std::uint64_t position, std::uint64_t amount) {
    // Subtracting first keeps the test itself from overflowing. The end stays at the largest value
    // instead of wrapping to a small number, which would slip under the size bound in write_at and
    // put the end before the start in clipped.
    return amount > std::numeric_limits<std::uint64_t>::max() - position
               ? std::numeric_limits<std::uint64_t>::max()
               : position + amount;
}

// The trimmed argument pieces of a call, or its refusal.
struct LobArguments {
    std::vector<std::string_view> pieces;
    std::optional<QueryResult> refusal;
};

// What a call needs: at least `min_pieces` pieces (else the usage text), cut at every comma or
// at the first max_pieces - 1 only, so that the last piece keeps the rest.
struct LobShape {
    std::size_t min_pieces;
    std::size_t max_pieces;
    std::string_view usage;
};

// Cuts the call's argument text from left to right. There is always at least one piece, since
// empty text gives one empty piece, and an empty piece between two commas counts towards
// min_pieces. Commas inside quotes are not special, so a call whose last argument may hold them
// needs max_pieces: with 4, "1, 5, 1, 'a,b'" is cut three times and the fourth piece stays 'a,b'.
LobArguments read_arguments(std::string_view text, std::string_view name, const LobShape& shape) {
    const CallArguments call = call_arguments(text, name);
    if (call.refusal) return {{}, QueryResult::error(*call.refusal)};
    std::string_view rest = call.text;
    LobArguments arguments;
    while (true) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos ||
            (shape.max_pieces != kEveryComma && arguments.pieces.size() + 1 == shape.max_pieces)) {
            arguments.pieces.push_back(trim(rest));
            break;
        }
        arguments.pieces.push_back(trim(rest.substr(0, comma)));
        rest.remove_prefix(comma + 1);
    }
    if (arguments.pieces.size() < shape.min_pieces) {
        arguments.refusal = QueryResult::error(std::string(shape.usage));
    }
    return arguments;
}

// A piece read as an unsigned number; `otherwise` when it does not read or is absent.
std::uint64_t number_at(const std::vector<std::string_view>& pieces, std::size_t at,
                        std::uint64_t otherwise) {
    if (at >= pieces.size()) return otherwise;
    return is_integer_literal(pieces[at]).value_or(otherwise);
}

// An offset counted from 1 (0 acts as 1), as a 0-based position.
std::uint64_t position_at(const std::vector<std::string_view>& pieces, std::size_t at) {
    // A missing or unreadable offset acts as 1, the first byte. The test for 0 below is needed
    // because 0 - 1 would wrap to the largest unsigned value.
    const std::uint64_t offset = number_at(pieces, at, 1);
    return offset == 0 ? 0 : offset - 1;
}

// The index is not checked here, so the caller's LobShape must demand enough pieces: WRITE reads
// piece 3 and asks for 4, WRITEAPPEND reads piece 2 and asks for 3.
std::string buffer_at(const std::vector<std::string_view>& pieces, std::size_t at) {
    return std::string(strip_enclosing(pieces[at], '\''));
}

QueryResult not_found(std::string_view name, std::uint64_t locator) {
    return QueryResult::error(std::string(name) + ": locator " + std::to_string(locator) +
                              " not found");
}

QueryResult too_large(std::string_view name) {
    return QueryResult::error(std::string(name) + ": a LOB cannot grow past " +
                              std::to_string(kMaxLobBytes) + " bytes");
}

// The pointer leads into the engine's own store, so a change made through it changes the LOB
// itself. It must not be used once that locator has been freed.
std::string* find_lob(Engine& engine, std::uint64_t locator) {
    auto it = engine.temp_lobs.contents.find(locator);
    return it == engine.temp_lobs.contents.end() ? nullptr : &it->second;
}

// A call on the LOB its first argument names: the call's pieces and that LOB, or the refusal
// (usage, or "locator … not found" under `name`).
struct LobCall {
    // The lob is null exactly when refusal is set, so callers test refusal before they touch it.
    std::vector<std::string_view> pieces;
    std::string* lob = nullptr;
    std::optional<QueryResult> refusal;
};

// `call_name` is what the arguments are looked up by, while `name` is what the not-found message
// shows; the two differ for WRITEAPPEND, which is looked up as DBMS_LOB.WRITE.
LobCall open_lob_call(Engine& engine, std::string_view text, std::string_view call_name,
                      const LobShape& shape, std::string_view name) {
    LobArguments arguments = read_arguments(text, call_name, shape);
    if (arguments.refusal) return {{}, nullptr, std::move(arguments.refusal)};
    // A locator that does not read as a number is looked up as 0, and that is the number a
    // not-found message then shows.
    const std::uint64_t locator = number_at(arguments.pieces, 0, 0);
    std::string* lob = find_lob(engine, locator);
    if (lob == nullptr) return {{}, nullptr, not_found(name, locator)};
    return {std::move(arguments.pieces), lob, std::nullopt};
}

LobCall open_lob_call(Engine& engine, std::string_view text, std::string_view name,
                      const LobShape& shape) {
    return open_lob_call(engine, text, name, shape, name);
}

// The bytes [position, position + amount) of `content`, clipped to its length.
std::string_view clipped(std::string_view content, std::uint64_t position, std::uint64_t amount) {
    // Both ends are clipped, so substr never gets a start past the content and end is never below
    // start. With 10 bytes, position 8 and amount 5 give [8, 10), two bytes; position 20 gives an
    // empty view at the end.
    const std::uint64_t start = std::min<std::uint64_t>(content.size(), position);
    const std::uint64_t end = std::min<std::uint64_t>(content.size(), range_end(position, amount));
    return content.substr(start, end - start);
}

// Writes `bytes` at `position`, growing the content with zero bytes first; false (nothing
// changed) when that would pass the bound.
bool write_at(std::string& content, std::uint64_t position, std::string_view bytes) {
    // `bytes` must not be a view into `content`, because the resize below may move the storage.
    // For example, 2 bytes written at position 5 of a 3-byte LOB give end 7: the content grows to
    // 7, positions 3 and 4 stay zero and the bytes land at 5 and 6.
    const std::uint64_t end = range_end(position, bytes.size());
    // Tested before the resize, so that a refused write neither asks for the memory nor leaves a
    // padded LOB behind.
    if (end > kMaxLobBytes) return false;
    if (content.size() < end) content.resize(end, '\0');
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

}  // namespace

QueryResult dbms_lob_createtemporary(Engine& engine, std::string_view text) {
    const LobArguments arguments =
        read_arguments(text, "DBMS_LOB.CREATETEMPORARY", {0, kEveryComma, ""});
    if (arguments.refusal) return *arguments.refusal;
    const std::vector<std::string_view>& pieces = arguments.pieces;
    // The kind only words the column title of the answer; it is not stored with the LOB, and later
    // calls treat both kinds alike. With fewer than two arguments the answer says CLOB.
    const bool blob = pieces.size() >= 2 && contains(to_upper_ascii(pieces[1]), "BLOB");
    const std::uint64_t locator = engine.temp_lobs.next_id++;
    // The subscript creates the empty entry. The contents and the ids list must name the same
    // locators, so both are filled here and FREETEMPORARY removes from both.
    engine.temp_lobs.contents[locator].clear();
    engine.temp_lobs.ids.push_back(locator);
    return QueryResult::single_int(
        std::string("DBMS_LOB.CREATETEMPORARY — ") + (blob ? "BLOB" : "CLOB") + " locator",
        static_cast<std::int64_t>(locator));
}

QueryResult dbms_lob_freetemporary(Engine& engine, std::string_view text) {
    constexpr std::string_view kName = "DBMS_LOB.FREETEMPORARY";
    const LobArguments arguments = read_arguments(text, kName, {0, 1, ""});
    if (arguments.refusal) return *arguments.refusal;
    const std::vector<std::string_view>& pieces = arguments.pieces;
    // Indexing is valid though the shape asks for 0 pieces, as read_arguments gives at least one.
    // Unlike the other calls, an unreadable locator gets its own message here instead of acting as
    // 0.
    const std::optional<std::uint64_t> locator = is_integer_literal(pieces[0]);
    if (!locator) {
        return QueryResult::error(std::string(kName) + ": invalid locator '" +
                                  std::string(pieces[0]) + "'");
    }
    if (engine.temp_lobs.contents.erase(*locator) == 0) return not_found(kName, *locator);
    std::erase(engine.temp_lobs.ids, *locator);
    return QueryResult::command(std::string(kName));
}

QueryResult dbms_lob_read(Engine& engine, std::string_view text) {
    constexpr std::string_view kName = "DBMS_LOB.READ";
    const LobCall call = open_lob_call(engine, text, kName,
                                       {3, 4, "DBMS_LOB.READ(lob_loc, amount, offset[, buffer])"});
    if (call.refusal) return *call.refusal;
    // The amount comes before the offset in the call, so piece 2 gives the position and piece 1
    // the length. An amount that does not read acts as 0 and gives empty text.
    const std::string_view bytes =
        clipped(*call.lob, position_at(call.pieces, 2), number_at(call.pieces, 1, 0));
    // Ranges count bytes, not characters, so one may begin or end inside a multi-byte character,
    // and padding or ERASE can leave zero bytes in it.
    return QueryResult::single_text(std::string(kName), sanitize_utf8(bytes));
}

QueryResult dbms_lob_write(Engine& engine, std::string_view text) {
    const bool append = contains(to_upper_ascii(text), "WRITEAPPEND");
    // The piece limit equals the number of arguments in both forms, so the buffer, which comes
    // last, keeps its own commas.
    const LobShape shape = append
                               ? LobShape{3, 3, "DBMS_LOB.WRITEAPPEND(lob_loc, amount, buffer)"}
                               : LobShape{4, 4, "DBMS_LOB.WRITE(lob_loc, amount, offset, buffer)"};
    const std::string_view name = append ? "DBMS_LOB.WRITEAPPEND" : "DBMS_LOB.WRITE";
    const LobCall call = open_lob_call(engine, text, "DBMS_LOB.WRITE", shape, name);
    if (call.refusal) return *call.refusal;
    const std::vector<std::string_view>& pieces = call.pieces;
    std::string& content = *call.lob;
    std::string buffer = buffer_at(pieces, append ? 2 : 3);
    // The amount can shorten the buffer but not lengthen it: 3 with 'hello' writes "hel", while 99
    // writes the 5 bytes there are. WRITEAPPEND puts in its whole buffer.
    if (!append) buffer.resize(std::min<std::uint64_t>(number_at(pieces, 1, 0), buffer.size()));
    const std::uint64_t position = append ? content.size() : position_at(pieces, 2);
    if (!write_at(content, position, buffer)) return too_large(name);
    return QueryResult::command(std::string(name), buffer.size());
}

QueryResult dbms_lob_trim(Engine& engine, std::string_view text) {
    constexpr std::string_view kName = "DBMS_LOB.TRIM";
    const LobCall call =
        open_lob_call(engine, text, kName, {2, kEveryComma, "DBMS_LOB.TRIM(lob_loc, newlen)"});
    if (call.refusal) return *call.refusal;
    const std::uint64_t length = number_at(call.pieces, 1, 0);
    // The test keeps TRIM from growing a LOB, since resize would pad it with zero bytes. A new
    // length of 4 cuts 10 bytes to 4 and leaves 3 bytes as they are; one that does not read acts
    // as 0 and empties the LOB.
    if (call.lob->size() >= length) call.lob->resize(length);
    return QueryResult::command(std::string(kName));
}

QueryResult dbms_lob_erase(Engine& engine, std::string_view text) {
    constexpr std::string_view kName = "DBMS_LOB.ERASE";
    const LobCall call = open_lob_call(engine, text, kName,
                                       {3, kEveryComma, "DBMS_LOB.ERASE(lob_loc, amount, offset)"});
    if (call.refusal) return *call.refusal;
    std::string& content = *call.lob;
    const std::string_view range =
        clipped(content, position_at(call.pieces, 2), number_at(call.pieces, 1, 0));
    // The clipped view points into content itself, so the pointer difference is its start
    // position, already held within the length.
    const std::size_t start = static_cast<std::size_t>(range.data() - content.data());
    // The bytes are zeroed in place and the length stays. On "abcdef", amount 2 and offset 3 clear
    // "cd" and answer 2; amount 10 at offset 5 clears only "ef" and also answers 2.
    std::fill_n(content.begin() + static_cast<std::ptrdiff_t>(start), range.size(), '\0');
    return QueryResult::command(std::string(kName), range.size());
}

QueryResult dbms_lob_compare(Engine& engine, std::string_view text) {
    constexpr std::string_view kName = "DBMS_LOB.COMPARE";
    const LobArguments arguments = read_arguments(
        text, kName,
        {2, kEveryComma, "DBMS_LOB.COMPARE(lob_loc1, lob_loc2[, amount, offset1, offset2])"});
    if (arguments.refusal) return *arguments.refusal;
    const std::vector<std::string_view>& pieces = arguments.pieces;
    const std::uint64_t first_locator = number_at(pieces, 0, 0);
    const std::string* first = find_lob(engine, first_locator);
    if (first == nullptr) return not_found(kName, first_locator);
    const std::uint64_t second_locator = number_at(pieces, 1, 0);
    const std::string* second = find_lob(engine, second_locator);
    if (second == nullptr) return not_found(kName, second_locator);
    // Without an amount the longer length is used, so that neither LOB is cut short and a tail
    // present in only one of them counts: "abc" against "abcd" gives -1, but 0 with an amount of
    // 3.
    const std::uint64_t amount =
        number_at(pieces, 2, std::max<std::uint64_t>(first->size(), second->size()));
    const std::string_view a = clipped(*first, position_at(pieces, 3), amount);
    const std::string_view b = clipped(*second, position_at(pieces, 4), amount);
    const int order = a.compare(b);  // char_traits<char> compares bytes as unsigned
    // compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return QueryResult::single_int(std::string(kName), order < 0 ? -1 : (order > 0 ? 1 : 0));
}

QueryResult dbms_lob_copy(Engine& engine, std::string_view text) {
    constexpr std::string_view kName = "DBMS_LOB.COPY";
    const LobArguments arguments = read_arguments(
        text, kName,
        {4, kEveryComma, "DBMS_LOB.COPY(dest_lob, src_lob, amount, dest_offset[, src_offset])"});
    if (arguments.refusal) return *arguments.refusal;
    const std::vector<std::string_view>& pieces = arguments.pieces;
    // The source is looked up first, so when both locators are unknown the message names the
    // source.
    const std::uint64_t source_locator = number_at(pieces, 1, 0);
    const std::string* source = find_lob(engine, source_locator);
    if (source == nullptr) {
        return QueryResult::error("DBMS_LOB.COPY: source locator " +
                                  std::to_string(source_locator) + " not found");
    }
    // Taken out before the write, so a LOB may be copied onto itself.
    const std::string bytes(clipped(*source, position_at(pieces, 4), number_at(pieces, 2, 0)));
    const std::uint64_t dest_locator = number_at(pieces, 0, 0);
    std::string* dest = find_lob(engine, dest_locator);
    if (dest == nullptr) {
        return QueryResult::error("DBMS_LOB.COPY: dest locator " + std::to_string(dest_locator) +
                                  " not found");
    }
    // With source "hello", amount 3, dest_offset 2 and src_offset 3, "llo" is written at position
    // 1 of the destination, over what stood there. A destination that is too short is padded with
    // zero bytes first.
    if (!write_at(*dest, position_at(pieces, 3), bytes)) return too_large(kName);
    // The count is of bytes really copied, which is less than the amount asked for when the source
    // ends sooner.
    return QueryResult::command(std::string(kName), bytes.size());
}

}  // namespace kivdb
