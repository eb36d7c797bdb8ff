#include <gtest/gtest.h>

#include <string>

#include "DeDazazoZar/SafeFile.h"
#include "support/ScratchDir.h"

namespace
{

// A file is read whole up to the cap, byte for byte, and refused one byte
// past it; an empty file is an empty text.
TEST(SafeFile, ReadsWholeFilesUpToTheCap)
{
    cScratchDir Dir;
    ASSERT_TRUE(Dir.Ok());
    const size_t Cap = 200000;  // more than one read's chunk
    std::string Text;
    for (size_t i = 0; i < Cap; ++i)
        Text += static_cast<char>(i * 7 % 251);
    struct sCase
    {
        const char* Name;
        std::string Content;
        bool Ok;
    };
    const sCase Cases[] = {
        {"empty", "", true},
        {"small", "var a = 1;\n", true},
        {"at_cap", Text, true},
        {"past_cap", Text + "x", false},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        Dir.Write(c.Name, c.Content);
        std::string Out = "left over";
        std::string Why;
        EXPECT_EQ(ZOLT::ReadRegularFile((Dir / c.Name).c_str(), Cap, Out, &Why), c.Ok);
        if (c.Ok)
            EXPECT_TRUE(Out == c.Content);
        else
        {
            EXPECT_TRUE(Out.empty());
            EXPECT_EQ(Why, "longer than 200000 bytes");
        }
    }
    std::string Out;
    EXPECT_FALSE(ZOLT::ReadRegularFile(Dir.Path().c_str(), Cap, Out));
    EXPECT_FALSE(ZOLT::ReadRegularFile((Dir / "missing").c_str(), Cap, Out));
}

}  // namespace
