#ifndef RAWFILE_MSEQUENCE_H
#define RAWFILE_MSEQUENCE_H

#include <cstdint>

namespace vendor_transferred
{

// The keystream of the private-block cipher. Stored files depend on every detail below: never change it.
//
// State: one 64-bit word s, all arithmetic modulo 2^64.
//   construction from the 32-bit seed k:  s = 0x6A09E667F3BCC909 XOR (k * 0x9E3779B97F4A7C15)
//   each keystream word:                  s = s + 0x9E3779B97F4A7C15
//                                         z = s
//                                         z = (z XOR (z >> 30)) * 0xBF58476D1CE4E5B9
//                                         z = (z XOR (z >> 27)) * 0x94D049BB133111EB
//                                         z = z XOR (z >> 31)
//                                         word = the upper 32 bits of z
// Shuffle(begin, end) takes floor((end - begin) / 4) 32-bit words from begin, each loaded and stored as
// little-endian bytes (any alignment, any host order), and XORs them in ascending order with successive
// keystream words. A trailing 1 to 3 bytes stay as they are. A second pass with a fresh generator of the
// same seed restores the bytes.
class MSequence
{
public:
    explicit MSequence(uint32_t seed);
    virtual ~MSequence() = default;

    uint32_t Next();
    void Shuffle(uint8_t* begin, uint8_t* end);

private:
    uint64_t _state;
};

} // namespace vendor_transferred

#endif
