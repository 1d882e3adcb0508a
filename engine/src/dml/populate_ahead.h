// Making a bulk load's presized buffers present on a thread of their own: the rows of a large
// load are stored into a row list and key slots sized for all of them up front, whose pages the
// storing thread would otherwise fault in one at a time as it first reaches each of them.
#pragma once

#include <cstddef>
#include <span>
#include <thread>
#include <vector>

namespace kivdb {

class PopulateAhead {
  public:
    // Starts populating `ranges` (their whole pages; content untouched) for writing. Without a
    // thread to be had nothing is done: the pages fault in as they are reached, as before.
    explicit PopulateAhead(std::vector<std::span<std::byte>> ranges);
    // Waits for the thread: the ranges must stay allocated until then.
    ~PopulateAhead();
    PopulateAhead(const PopulateAhead&) = delete;
    PopulateAhead& operator=(const PopulateAhead&) = delete;

  private:
    std::vector<std::span<std::byte>> ranges_;
    std::thread worker_;
};

}  // namespace kivdb
