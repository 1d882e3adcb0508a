// One connection to a stub listener: read one request, write the protocol's fixed reply, close.
#pragma once

#include "stubs/stub_replies.h"

namespace qorkiv {

// The caller closes fd. Nothing reaches the engine and nothing is logged.
void stub_session(int fd, const StubProtocol& protocol);

}  // namespace qorkiv
