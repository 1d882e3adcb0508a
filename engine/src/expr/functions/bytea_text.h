// Byte strings in their text form "\x" + hex digits: decode(text, format) and the byte count
// that length() of a byte string answers.
#pragma once

#include <string>

#include "expr/functions/function_table.h"

namespace kivdb::fn {

// decode(text, 'hex' | 'base64' | 'escape'): the bytes as "\x…"; an error text for a bad
// digit or an unknown format.
std::string decode_bytes(const CallArgs& args);

// Whether argument `i` is a byte string: a BYTEA column, a decode() call or a cast to bytea.
bool is_bytea_argument(const CallArgs& args, std::size_t i);

// A text read as bytea input reads it ("\x" and hex digits, or the escape form: a backslash
// before a backslash or three octal digits), in the "\x…" form; an error text when it does not
// read.
std::string bytea_input(std::string_view text);

// Argument `i` as the bytes it holds: a byte string's "\x…" form decoded, any other value as
// it is.
std::string argument_bytes(const CallArgs& args, std::size_t i);

// The number of bytes of a byte string in its text form.
std::size_t bytea_length(std::string_view text);

}  // namespace kivdb::fn
