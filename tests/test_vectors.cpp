// The vector loader itself: blocks, comments, empty values, integers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "source_dir.h"
#include "vectors.h"

using namespace qvtest;

TEST(VectorLoader, ReadsBlocksCommentsAndEmptyValues) {
    const std::string name = "loader_selftest.txt";
    {
        // The enclosing braces close the stream, so the text is flushed to disk before
        // load_vectors reads it.
        std::ofstream f(std::string(QV_VECTOR_DIR) + "/" + name);
        f << "# title\n# source\n\ncase = 1\nkey = 00ff\naad = \n\n\n# between\ncase = 2\nn = 0x10\n"
             "k = DEADbeef\n";
    }
    auto blocks = load_vectors(name);
    // Removed before any assertion, so a failing ASSERT leaves no file behind.
    std::remove((std::string(QV_VECTOR_DIR) + "/" + name).c_str());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].line, 4);
    EXPECT_EQ(blocks[0].bytes("key"), (std::vector<uint8_t>{0x00, 0xff}));
    EXPECT_TRUE(blocks[0].bytes("aad").empty());
    EXPECT_EQ(blocks[1].num("n"), 16u);
    EXPECT_EQ(blocks[1].num("case"), 2u);
    EXPECT_EQ(to_hex(blocks[1].bytes("k")), "deadbeef");
    EXPECT_THROW(blocks[1].text("absent"), std::runtime_error);
    EXPECT_EQ(select(blocks, "case", "2").size(), 1u);
}

TEST(VectorLoader, RefusesMalformedHex) {
    // Odd-length and non-hex input are both rejected.
    EXPECT_THROW(from_hex("abc"), std::runtime_error);
    EXPECT_THROW(from_hex("zz"), std::runtime_error);
    EXPECT_THROW(load_vectors("no-such-file.txt"), std::runtime_error);
}
