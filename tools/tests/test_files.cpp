// Path names as the tool spells its outputs: the parts of a path, with
// trailing slashes naming the same directory.
#include <gtest/gtest.h>

#include <string>

#include "tools/files/PathNames.h"

using namespace tsq::cli;

TEST(PathNames, PartsOfAPath) {
    const struct {
        const char* path;
        const char* base;
        const char* directory;
        const char* extension;
        const char* stem;
    } cases[] = {
        {"maps/a.npy", "a.npy", "maps", "npy", "a"},
        {"a.npy", "a.npy", ".", "npy", "a"},
        {"out/", "out", ".", "", "out"},
        {"out//", "out", ".", "", "out"},
        {"/", "", "/", "", ""},
        {"/a", "a", "/", "", "a"},
        {"dir/.hidden", ".hidden", "dir", "", ".hidden"},  // a leading dot is no extension
        {"a.tar.gz", "a.tar.gz", ".", "gz", "a.tar"},
        {"A.NPY", "A.NPY", ".", "npy", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BaseName(c.path), c.base);
        EXPECT_EQ(DirectoryName(c.path), c.directory);
        EXPECT_EQ(ExtensionOf(c.path), c.extension);
        EXPECT_EQ(StemOf(c.path), c.stem);
    }
    EXPECT_EQ(JoinPath("out", "a.png"), "out/a.png");
    EXPECT_EQ(JoinPath("out/", "a.png"), "out/a.png");
    EXPECT_EQ(JoinPath("", "a.png"), "a.png");
}
