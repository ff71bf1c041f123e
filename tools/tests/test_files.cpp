// Path names as the tool spells its outputs: the parts of a path, with
// trailing slashes naming the same directory; and names and file contents as
// its messages show them.
#include <gtest/gtest.h>

#include <string>

#include "tools/files/PathNames.h"
#include "tools/formats/MessageQuoting.h"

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

TEST(MessageQuoting, WhatCouldCutALineShortOrDriveTheTerminalIsEscaped) {
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"maps/a b-1.npy", "maps/a b-1.npy"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"tab\tline\nreturn\r", "tab\\tline\\nreturn\\r"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 as it is
        {"caf\xE9", "caf\\xe9"},                                      // Latin-1 is not UTF-8
        {"\xC0\xAF", "\\xc0\\xaf"},                                    // an overlong '/'
        {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},                              // C1 CSI
        {"abc\xE2\x80\xAEgpj.npy", "abc\\xe2\\x80\\xaegpj.npy"},      // right-to-left override
        {"\xE2\x80", "\\xe2\\x80"},                                    // cut short
        // The first and last of each range that acts on the terminal, and
        // the code points just outside them, which print as they are.
        {"\xC2\x80", "\\xc2\\x80"},                                    // U+0080, first C1 control
        {"\xC2\x9F", "\\xc2\\x9f"},                                    // U+009F, last
        {"\xC2\xA0", "\xC2\xA0"},                                      // U+00A0, a space
        {"\xE2\x80\xA7", "\xE2\x80\xA7"},                              // U+2027, a hyphenation point
        {"\xE2\x80\xA8", "\\xe2\\x80\\xa8"},                          // U+2028, line separator
        {"\xE2\x81\xA6", "\\xe2\\x81\\xa6"},                          // U+2066, first isolate
        {"\xE2\x81\xA9", "\\xe2\\x81\\xa9"},                          // U+2069, last
        {"\xE2\x81\xAA", "\xE2\x81\xAA"},                              // U+206A, past them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(Escaped(c.bytes), c.shown);
    }
}
