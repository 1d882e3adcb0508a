// The opening record of a checkpoint's re-logged block.
#include "persistence/relog_block.h"

#include <charconv>

namespace kivdb {
namespace {

// Writes and reads the comment text that opens a re-logged block. Both directions use the same two
// literals, so they stay in step, but changing one would make replay miss the blocks in logs
// already on disk. A text that departs from the form yields nothing instead of a partly filled
// block.
constexpr std::string_view kHead = "-- CHECKPOINT AT LSN ";
constexpr std::string_view kThrough = " RELOGGED THROUGH LSN ";

// A decimal number that fills `text` exactly.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end test is what rejects
    // "12x"; empty text and a number beyond 64 bits fail by error code.
    if (failed != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string relog_block_text(const RelogBlock& block) {
    return std::string(kHead) + std::to_string(block.checkpoint_lsn) + std::string(kThrough) +
           std::to_string(block.last_lsn);
}

std::optional<RelogBlock> read_relog_block(std::string_view text) {
    if (!text.starts_with(kHead)) return std::nullopt;
    text.remove_prefix(kHead.size());
    const std::size_t through = text.find(kThrough);
    if (through == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> checkpoint = whole_number(text.substr(0, through));
    const std::optional<std::uint64_t> last = whole_number(text.substr(through + kThrough.size()));
    if (!checkpoint || !last) return std::nullopt;
    return RelogBlock{*checkpoint, *last};
}

}  // namespace kivdb
