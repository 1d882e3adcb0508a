// Allocator thresholds set once at start, before any worker thread has its own heap.
#include "main/heap_tuning.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace qorkiv {

namespace {

// Free memory at the top of a heap is handed back beyond this much.
constexpr std::size_t kTrimThreshold = std::size_t{128} << 20;
// Blocks up to this size come from the heap, so they are reused too; larger ones are mapped.
// (glibc's own upper bound for the threshold it adapts by itself on 64-bit systems.)
constexpr std::size_t kMapThreshold = std::size_t{32} << 20;
// A session thread's heap that glibc makes afresh is made writable this far at once. A heap only
// grows past what it was made with a page at a time, one mprotect call each: some twenty
// thousand calls for a million-row result, a heap being unmapped again whenever it falls empty.
// 64 MiB is the most such a heap ever holds; the pages are faulted in only when used.
constexpr std::size_t kTopPad = std::size_t{64} << 20;
// Heaps per hardware thread. Each heap keeps what its threads freed (above all the top of its
// last segment, which only a free at that top hands back), and glibc would make up to eight per
// core, one for each new session thread: sessions on different pool threads then kept a large
// result's worth each, side by side. A few per core still spares concurrent sessions waiting on
// each other's allocations.
constexpr unsigned kHeapsPerCore = 2;

// glibc reads its tunables once, at start, from this variable; `hugetlb=1` marks the heaps it
// maps and grows with MADV_HUGEPAGE.
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePageTunable = "glibc.malloc.hugetlb";

}  // namespace

void keep_freed_heap_for_reuse() {
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold));
    ::mallopt(M_TOP_PAD, static_cast<int>(kTopPad));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ::mallopt(M_ARENA_MAX, static_cast<int>(cores * kHeapsPerCore));
}

void restart_with_huge_page_heaps(char** argv) {
    const char* current = std::getenv(kTunables);
    const std::optional<std::string> given =
        current != nullptr ? std::optional<std::string>(current) : std::nullopt;
    std::string tunables = given.value_or("");
    if (tunables.find(kHugePageTunable) != std::string::npos) return;
    tunables += (tunables.empty() ? "" : ":") + std::string(kHugePageTunable) + "=1";
    // The program's own path, not /proc/self/exe: the process keeps its name that way.
    std::array<char, PATH_MAX> program{};
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size() - 1);
    if (length <= 0) return;
    if (::setenv(kTunables, tunables.c_str(), 1) != 0) return;
    ::execv(program.data(), argv);
    // Still here: the server runs on without huge-page heaps, its environment as it was given.
    if (given) {
        ::setenv(kTunables, given->c_str(), 1);
    } else {
        ::unsetenv(kTunables);
    }
}

}  // namespace qorkiv
