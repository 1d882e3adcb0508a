// The inside test every writer of a client-named file makes against the data directory.
#include "core/path_inside.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../persistence/temp_dir.h"

namespace kivdb::test {
namespace {

namespace fs = std::filesystem;

// Lays out real directories and symbolic links in a TempDir and asks lies_inside and
// lies_inside_except about paths through them, since the answer depends on where a path leads on
// disk and not on how it is spelled. The tests cover absolute targets, then relative ones, for
// which the process's working directory is changed and put back, then the one named folder that
// may be exempted from the answer.
TEST(PathInside, ResolvesLinksDotsAndMissingParts) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path out = dir.path() / "out";
    fs::create_directories(data / "wal");
    fs::create_directories(out);
    fs::create_directory_symlink(data, out / "to_data");
    // The target is not created, so this link and the one pointing at it have to be followed
    // although nothing exists at the end.
    fs::create_symlink(data / "kivdb.checkpoint.new", out / "dangling");
    fs::create_symlink(out / "dangling", out / "to_dangling");
    fs::create_directories(dir.path() / "data2");
    const struct {
        fs::path target;
        bool inside;
    } cases[] = {
        {data / "kivdb.checkpoint", true},
        {data / "wal" / "wal_00000001.log", true},
        {data / "not" / "yet" / "there.bak", true},
        {data, true},
        {out / "to_data" / "kivdb.checkpoint", true},
        {out / ".." / "data" / "kivdb.checkpoint", true},
        {out / "missing" / ".." / ".." / "data" / "x", true},
        {out / "dangling", true},     // a write would create the link's target
        {out / "to_dangling", true},  // through a chain of links
        {out / "backup.bak", false},
        {data / ".." / "out" / "backup.bak", false},
        {dir.path() / "data2" / "x", false},  // a name that only begins like the directory's
        {"/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lies_inside(c.target, data), c.inside) << c.target;
    }
    // An empty directory path contains nothing; it must not act as a prefix that matches every
    // target.
    EXPECT_FALSE(lies_inside(data / "x", fs::path()));
}

TEST(PathInside, RelativePathsResolveAgainstTheWorkingDirectory) {
    TempDir dir;
    fs::create_directories(dir.path() / "data");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(lies_inside("data/kivdb.checkpoint", dir.path() / "data"));
    EXPECT_TRUE(lies_inside("./x/../data/wal", "data"));
    EXPECT_FALSE(lies_inside("elsewhere.bak", "data"));
    // The working directory belongs to the whole process, so it is put back for later tests and
    // before TempDir goes out of scope. The checks above use EXPECT, so a failed one still reaches
    // this line.
    fs::current_path(before);
}

TEST(PathInside, OwnFolderOnlyWhenItIsReallyThere) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "backups");
    fs::create_directories(data / "wal");
    fs::create_directories(dir.path() / "elsewhere");
    // This link carries the exempt name but leads to data/wal, so a write through it lands among
    // the directory's own files and still counts as inside.
    fs::create_directory_symlink(data / "wal", data / "rollback");
    fs::create_directory_symlink(dir.path() / "elsewhere", data / "staging");
    EXPECT_FALSE(lies_inside_except(data / "backups" / "b.kivbak", data, "backups"));
    EXPECT_TRUE(lies_inside_except(data / "rollback" / "x", data, "rollback"));
    // False here because the link leads out of the data directory, not because the name is exempt.
    EXPECT_FALSE(lies_inside_except(data / "staging" / "x", data, "staging"));
    EXPECT_TRUE(lies_inside_except(data / "kivdb.checkpoint", data, "backups"));
}

}  // namespace
}  // namespace kivdb::test
