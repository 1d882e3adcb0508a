// Resolving a path the way a write would reach it, and the inside test built on it.
#include "core/path_inside.h"

#include <sys/stat.h>

#include <system_error>

namespace kivdb {

namespace fs = std::filesystem;

namespace {

// Links followed in the last place before giving up, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool has_prefix(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto d = prefix.begin(); d != prefix.end(); ++d, ++p) {
        if (d->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *d) return false;
    }
    return true;
}

// Some existing ancestor of `path` (itself included) is the directory `root` names.
bool ancestor_is(const fs::path& path, const struct stat& root) {
    for (fs::path at = path; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0 && same_file(info, root)) return true;
        if (at == at.root_path()) break;
    }
    return false;
}

}  // namespace

fs::path resolve_path(const fs::path& path) {
    std::error_code ec;
    fs::path at = fs::absolute(path, ec);
    if (ec) return path.lexically_normal();
    // A dangling link in the last place resolves no further by itself, but a write opening the
    // path would create its target.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        if (!fs::is_symlink(fs::symlink_status(at, ec)) || fs::exists(at, ec)) break;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    fs::path resolved = fs::weakly_canonical(at, ec);
    return ec ? at.lexically_normal() : resolved;
}

bool lies_inside(const fs::path& path, const fs::path& directory) {
    if (directory.empty()) return false;
    const fs::path resolved = resolve_path(path);
    if (has_prefix(resolved, resolve_path(directory))) return true;
    struct stat root {};
    return ::stat(directory.c_str(), &root) == 0 && ancestor_is(resolved, root);
}

bool lies_inside_except(const fs::path& path, const fs::path& directory, const fs::path& own) {
    return lies_inside(path, directory) &&
           !has_prefix(resolve_path(path), resolve_path(directory) / own);
}

}  // namespace kivdb
