#include "plist/PageBuffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Fills the buffer with bytes that tell one buffer and one place from another.
void Fill(plist::PageBuffer& buffer, char seed)
{
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer.data()[i] = static_cast<char>(seed + static_cast<char>(i % 251));
}

bool Holds(const plist::PageBuffer& buffer, std::size_t count, char seed)
{
    for (std::size_t i = 0; i < count; ++i)
        if (buffer.data()[i] != static_cast<char>(seed + static_cast<char>(i % 251)))
            return false;
    return true;
}

// A buffer past the heap's share takes the pages a former one left, with
// what it held on the heap carried over; a second one alongside gets pages
// of its own; a large one's pages are not kept.
TEST(PageBuffer, PagesOfASmallBufferServeTheNextOne)
{
    const std::size_t small = 48u << 10, grown = 100u << 10, large = 4u << 20;
    const char* kept = nullptr;
    {
        plist::PageBuffer first;
        ASSERT_TRUE(first.resize(grown));
        Fill(first, 1);
        kept = first.data();
    }
    {
        plist::PageBuffer next;
        ASSERT_TRUE(next.resize(small));
        Fill(next, 2);
        ASSERT_TRUE(next.resize(grown));
        EXPECT_EQ(next.data(), kept);
        EXPECT_TRUE(Holds(next, small, 2));

        plist::PageBuffer alongside;
        ASSERT_TRUE(alongside.resize(grown));
        EXPECT_NE(alongside.data(), kept);
        Fill(alongside, 3);
        Fill(next, 4);
        EXPECT_TRUE(Holds(alongside, grown, 3));
        EXPECT_TRUE(Holds(next, grown, 4));
    }
    {
        // A buffer on the kept pages grown large: its bytes stay its own.
        plist::PageBuffer big;
        ASSERT_TRUE(big.resize(grown));
        Fill(big, 5);
        ASSERT_TRUE(big.resize(large));
        EXPECT_TRUE(Holds(big, grown, 5));
        Fill(big, 6);
        EXPECT_TRUE(Holds(big, large, 6));
    }
}

} // namespace
