// The console's own gzip writer: one fixed-Huffman deflate block with greedy matching, fast
// rather than small, for the page and large JSON replies.
#pragma once

#include <string>
#include <string_view>

namespace qorkiv {

// A complete gzip member (no file name, modification time 0, so equal inputs give equal bytes)
// that any standard decoder reads back as `input`. Keeps no state between calls.
std::string gzip_compress(std::string_view input);

}  // namespace qorkiv
