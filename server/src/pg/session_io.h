// The two ends of a session that a sub-protocol (COPY) reads and writes directly.
#pragma once

#include "pg/frame_reader.h"
#include "pg/session_stream.h"

namespace qorkiv {

struct SessionIo {
    SessionStream& stream;
    FrameReader& reader;
};

}  // namespace qorkiv
