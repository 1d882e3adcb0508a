// Process log lines on standard output and standard error.
#include "main/log.h"

#include <cstdio>
#include <string>

namespace qorkiv {

namespace {

void write_line(std::FILE* stream, std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void log_out(std::string_view line) { write_line(stdout, line); }
void log_err(std::string_view line) { write_line(stderr, line); }

}  // namespace qorkiv
