/*
 * Makes a repeatable stream of 32-bit keys from a seed and XORs it over bytes, so a second pass
 * from the same state restores them.
 */
#include "MSequence.h"

namespace vendor_transferred
{

namespace
{
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kStart = 0x6A09E667F3BCC909ull;
} // namespace

MSequence::MSequence(uint32_t seed) : _state(kStart ^ (uint64_t(seed) * kGolden))
{
}

uint32_t MSequence::Next()
{
    _state += kGolden;
    uint64_t z = _state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return uint32_t(z >> 32);
}

void MSequence::Shuffle(uint8_t* begin, uint8_t* end)
{
    if (begin == nullptr || end == nullptr || end <= begin)
        return;
    // Only whole four-byte words change: a 10-byte range takes two keys and keeps its last 2
    // bytes.
    const uint64_t words = uint64_t(end - begin) / 4;
    uint8_t* p = begin;
    for (uint64_t i = 0; i < words; ++i, p += 4)
    {
        const uint32_t key = Next();
        p[0] ^= uint8_t(key);
        p[1] ^= uint8_t(key >> 8);
        p[2] ^= uint8_t(key >> 16);
        p[3] ^= uint8_t(key >> 24);
    }
}

} // namespace vendor_transferred
