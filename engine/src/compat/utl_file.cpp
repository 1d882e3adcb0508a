// UTL_FILE: handles that name file paths, and lines appended to those files. The server writes
// where it is told, but never into its own data directory (checked when the handle is taken and
// again before every line, as the directory may change in between), creates files 0600 and
// opens the last path component without following a symbolic link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/calendar.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

namespace fs = std::filesystem;

// Why a file in `directory` may not be written; nullopt when it may.
std::optional<std::string> refused_directory(const Engine& engine, const fs::path& directory) {
    if (engine.writes_into_data_directory(directory.string())) {
        return "path \"" + directory.string() + "\" lies inside the data directory";
    }
    return std::nullopt;
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return Error{std::strerror(errno)};
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ok_status();
}

// Appends `line` and a line feed to the regular file at `path`, created 0600 when missing.
Status append_line(const std::string& path, std::string_view line) {
    // O_NONBLOCK: a FIFO without a reader fails instead of holding the statement.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return Error{std::strerror(errno)};
    struct stat info {};
    Status written = ::fstat(fd, &info) != 0  ? Status(Error{std::strerror(errno)})
                     : !S_ISREG(info.st_mode) ? Status(Error{"not a regular file"})
                                              : write_all(fd, std::string(line) + "\n");
    if (::close(fd) != 0 && written) written = Error{std::strerror(errno)};
    return written;
}

QueryResult put_line_failure(std::string_view path, std::string_view why) {
    return QueryResult::error("UTL_FILE.PUT_LINE: could not write \"" + std::string(path) +
                              "\": " + std::string(why));
}

}  // namespace

QueryResult utl_file_fopen(Engine& engine, std::string_view text) {
    const std::optional<std::string_view> arguments = argument_text(text);
    if (!arguments) return QueryResult::error("UTL_FILE.FOPEN: invalid syntax");
    const std::vector<std::string_view> pieces = split_plain(*arguments, ',');
    const std::string directory(unquote_argument(pieces[0]));
    const std::string name(pieces.size() < 2 ? std::string_view("out.txt")
                                             : unquote_argument(pieces[1]));
    if (!is_plain_file_name(name)) {
        return QueryResult::error("UTL_FILE.FOPEN: file name \"" + name +
                                  "\" must be a plain name without \"/\"");
    }
    if (std::optional<std::string> refused =
            refused_directory(engine, directory.empty() ? "/" : directory)) {
        return QueryResult::error("UTL_FILE.FOPEN: " + *refused, "42501");
    }
    FeatureRecords& features = engine.features;
    const std::uint32_t handle = features.next_utl_file_handle++;
    features.utl_file_handles[handle] = directory + "/" + name;
    return QueryResult::single_int("UTL_FILE.FOPEN", handle);
}

QueryResult utl_file_put_line(Engine& engine, std::string_view text) {
    const std::optional<std::string_view> arguments = argument_text(text);
    if (!arguments) return QueryResult::error("UTL_FILE.PUT_LINE: invalid syntax");
    const std::size_t comma = arguments->find(',');
    const std::uint32_t handle = parse_u32(arguments->substr(0, comma)).value_or(0);
    const std::string_view line = comma == std::string_view::npos
                                      ? std::string_view()
                                      : unquote_argument(arguments->substr(comma + 1));
    const auto& handles = engine.features.utl_file_handles;
    const auto entry = handles.find(handle);
    if (entry == handles.end()) return QueryResult::command("UTL_FILE");
    const std::string& path = entry->second;
    const fs::path directory = fs::path(path).parent_path();
    if (std::optional<std::string> refused = refused_directory(engine, directory)) {
        return QueryResult::error("UTL_FILE.PUT_LINE: " + *refused, "42501");
    }
    if (Status appended = append_line(path, line); !appended) {
        return put_line_failure(path, appended.error());
    }
    return QueryResult::command("UTL_FILE");
}

QueryResult utl_file_fclose(Engine& engine, std::string_view text) {
    if (std::optional<std::string_view> argument = argument_text(text)) {
        engine.features.utl_file_handles.erase(parse_u32(*argument).value_or(0));
    }
    return QueryResult::command("UTL_FILE");
}

}  // namespace kivdb
