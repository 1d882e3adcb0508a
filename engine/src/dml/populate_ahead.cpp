// The populating thread of a bulk load.
#include "dml/populate_ahead.h"

#include <system_error>
#include <utility>

#include "core/populate_memory.h"

namespace kivdb {

PopulateAhead::PopulateAhead(std::vector<std::span<std::byte>> ranges)
    : ranges_(std::move(ranges)) {
    if (ranges_.empty()) return;
    try {
        worker_ = std::thread([this] {
            for (const std::span<std::byte> range : ranges_) {
                populate_for_writing(range.data(), range.size());
            }
        });
    } catch (const std::system_error&) {
        // No thread: the pages fault in as the load reaches them.
    }
}

PopulateAhead::~PopulateAhead() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace kivdb
