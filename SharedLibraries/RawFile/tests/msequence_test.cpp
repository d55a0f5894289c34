/*
 * Pins the keystream of MSequence and the way Shuffle applies it to a byte range. Shuffle combines
 * the data with the words that Next would give, four bytes at a time, and moves the generator
 * forward. The same seed must therefore be used again from the start to restore the data.
 */
#include "MSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using vendor_transferred::MSequence;

// The keystream is part of the stored files: these words are pinned, computed apart from the code.
TEST(MSequenceTest, KnownAnswers)
{
    struct Case
    {
        uint32_t seed;
        uint32_t words[4];
    } const cases[] = {
        {0x00000000, {0x63CFC62A, 0xDC0746B4, 0x08264674, 0x3CA4EB47}},
        {0x00000001, {0x0FB10006, 0x475C5013, 0x43C3D721, 0x7C4AD96D}},
        {0x12345678, {0x3EAAA9BA, 0x49878F13, 0x70040F43, 0x26084EAA}},
        {0xFFFFFFFF, {0xE11138AF, 0x17AC5D79, 0x7013E309, 0xD3E30B2B}},
    };
    for (auto const& c : cases)
    {
        // Enciphering zeros shows the keystream, each word stored little-endian.
        uint8_t bytes[16] = {};
        MSequence(c.seed).Shuffle(bytes, bytes + 16);
        for (int w = 0; w < 4; ++w)
        {
            const uint32_t word = uint32_t(bytes[4 * w]) | uint32_t(bytes[4 * w + 1]) << 8 |
                                  uint32_t(bytes[4 * w + 2]) << 16 | uint32_t(bytes[4 * w + 3]) << 24;
            EXPECT_EQ(word, c.words[w]) << std::hex << "seed " << c.seed << " word " << w;
        }
        // A fresh generator is needed, as the temporary one above has used up its first words.
        // Next must give the same words directly.
        MSequence direct(c.seed);
        for (uint32_t expected : c.words)
            EXPECT_EQ(direct.Next(), expected);
    }
}

TEST(MSequenceTest, TwiceRestoresAtAnyAlignmentAndLength)
{
    std::vector<uint8_t> original(64);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = uint8_t(i * 37 + 11);
    // The starts 0 to 3 cover each alignment to a 4-byte word, and the lengths 0 to 13 cover each
    // size of tail.
    for (int start = 0; start < 4; ++start)
    {
        for (int length = 0; length <= 13; ++length)
        {
            std::vector<uint8_t> bytes = original;
            uint8_t* begin = bytes.data() + start;
            MSequence(0xA5A5A5A5).Shuffle(begin, begin + length);
            const int words = length / 4;
            // Whole words change, the tail of 1 to 3 bytes and everything outside stays.
            for (int i = 0; i < int(bytes.size()); ++i)
            {
                // With start 1 and length 13 there are 3 whole words, so bytes 1 to 12 may change
                // and byte 13 must stay.
                const bool inside = i >= start && i < start + 4 * words;
                if (!inside)
                {
                    EXPECT_EQ(bytes[size_t(i)], original[size_t(i)]) << start << "/" << length << " @" << i;
                }
            }
            // Below 4 bytes both vectors would be empty, hence equal, and the check would fail.
            if (words > 0)
            {
                EXPECT_NE(
                    std::vector<uint8_t>(begin, begin + 4 * words),
                    std::vector<uint8_t>(original.begin() + start, original.begin() + start + 4 * words));
            }
            MSequence(0xA5A5A5A5).Shuffle(begin, begin + length);
            EXPECT_EQ(bytes, original) << start << "/" << length;
        }
    }
}

TEST(MSequenceTest, OnePassMayBeSplitAtWordBoundaries)
{
    std::vector<uint8_t> whole(40, 0x5A), split(40, 0x5A);
    MSequence(7).Shuffle(whole.data(), whole.data() + 40);
    // One generator serves both calls: 12 bytes use the first three words and the next 28 bytes
    // the following seven, just as in a single pass.
    MSequence generator(7);
    generator.Shuffle(split.data(), split.data() + 12);
    generator.Shuffle(split.data() + 12, split.data() + 40);
    EXPECT_EQ(split, whole);
    // Reversed or empty ranges change nothing.
    std::vector<uint8_t> same(8, 1);
    // The begin pointer lies behind the end pointer, which must count as an empty range and not as
    // a huge length.
    MSequence(7).Shuffle(same.data() + 8, same.data());
    MSequence(7).Shuffle(nullptr, nullptr);
    EXPECT_EQ(same, std::vector<uint8_t>(8, 1));
}
