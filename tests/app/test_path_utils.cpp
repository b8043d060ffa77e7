/*
 * Feeds literal paths to the string helpers and compares the exact text that comes back, with '/'
 * as the only separator. The cases sit at the edges: empty parts, a separator already in place,
 * dots in directory names, and paths with no parent.
 */
#include <gtest/gtest.h>

#include "app/path_utils.h"

using namespace rastrel;

TEST(PathUtils, JoinAndDelimiter) {
    EXPECT_EQ(DirWithDelimiter(""), "");
    EXPECT_EQ(DirWithDelimiter("/img"), "/img/");
    EXPECT_EQ(DirWithDelimiter("/img/"), "/img/");
    EXPECT_EQ(JoinPath("/img", ""), "/img");
    EXPECT_EQ(JoinPath("", "a.png"), "a.png");
    EXPECT_EQ(JoinPath("png", "a.png"), "png/a.png");
    EXPECT_EQ(JoinPath("/img/", "png"), "/img/png");
}

TEST(PathUtils, FullPath) {
    EXPECT_TRUE(ContainsFullPath("/out"));
    EXPECT_FALSE(ContainsFullPath(""));
    EXPECT_FALSE(ContainsFullPath("png"));
    EXPECT_FALSE(ContainsFullPath("D:out")); // no drive letters here
}

TEST(PathUtils, Extensions) {
    struct Case {
        const char *name;
        const char *ext;
        const char *changed;
    } cases[] = {
        {"a.svg", "png", "a.png"},
        {"a.b.svg", "png", "a.b.png"},
        {"noext", "png", "noext.png"},
        {"a.svg", ".png", "a.png"},
        {"a.svg", "", "a"},
        {"", "png", ""},
        {"dir.d/file", "png", "dir.d/file.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChangeExtension(c.name, c.ext), c.changed);
    }
    // The dot in "dir.d" lies before the last slash, so it starts no extension.
    EXPECT_EQ(RemoveExtension("dir.d/file"), "dir.d/file");
    EXPECT_EQ(RemoveExtension("/x/a.b.c"), "/x/a.b");
}

TEST(PathUtils, MakeFileNameAndParentDir) {
    EXPECT_EQ(MakeFileName("/cfg", "Rastrel", "ini"), "/cfg/Rastrel.ini");
    // "Rastrel.x" already has an extension, so "ini" is not added; below, an absolute name
    // overrides the directory.
    EXPECT_EQ(MakeFileName("/cfg/", "Rastrel.x", "ini"), "/cfg/Rastrel.x");
    EXPECT_EQ(MakeFileName("/cfg", "/abs/name", ".ini"), "/abs/name.ini");
    EXPECT_EQ(MakeFileName("", "name", ""), "name");
    EXPECT_EQ(ParentDir("/a/b/"), "/a");
    EXPECT_EQ(ParentDir("/a/b"), "/a");
    // With no parent left to cut to, the path comes back unchanged.
    EXPECT_EQ(ParentDir("/a"), "/a");
    EXPECT_EQ(ParentDir("a"), "a");
    EXPECT_EQ(ParentDir("a/b"), "a");
}
