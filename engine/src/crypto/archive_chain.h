// The row cap's archive chain: each evicted batch is reduced to a keyed 64-bit hash and linked
// to the chain head, so that VERIFY KIVPOUND CHAIN can show the evictions were not altered.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "crypto/bytes.h"
#include "crypto/protection_records.h"

namespace kivdb {

// SipHash-2-4 of `bytes` under the chain's key (no length prefix). The chain must have a key.
std::uint64_t chain_hash64(const ArchiveChain& chain, ByteView bytes);

// Links one batch: batch hash over the evicted rows' bytes, chain hash over the head and the
// batch hash (each 8 bytes little-endian), the head moves on. Draws the key on first use;
// fails only when no random key can be drawn (then nothing changes).
Status append_archive_batch(ArchiveChain& chain, ByteView evicted, std::uint64_t rows,
                            std::uint64_t unix_seconds);

}  // namespace kivdb
