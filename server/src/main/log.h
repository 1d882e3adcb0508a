// Process log lines: one line per event, written whole so threads never interleave within a line.
#pragma once

#include <functional>
#include <string_view>

namespace qorkiv {

// Start-up progress goes to standard output, warnings and everything after start-up to standard
// error. Each call writes the text and a line feed with one stdio call and flushes it.
void log_out(std::string_view line);
void log_err(std::string_view line);

// Where a component writes its lines; tests pass collectors, the server passes log_out/log_err.
using LineSink = std::function<void(std::string_view)>;

}  // namespace qorkiv
