#ifndef RAWFILE_ZRW_H
#define RAWFILE_ZRW_H

// A stream reader of ZRW files: every IFD of the outer chain, the private block's main and mode IFDs (read
// from a deciphered copy) and, on request, one picture-version IFD of the history. Each entry keeps a copy
// of its value bytes so that a writer can copy entries of a source file.
//
// Everything is read little-endian. The stream is untrusted: every count and size is checked against the
// bytes the stream holds before anything is allocated, short reads are errors, and the data loaded by one
// Load never exceeds the stream's size.

#include "XpAbstractFile.h"

#include <cstdint>
#include <memory>
#include <vector>

class CIfd
{
public:
    // Out-of-line data larger than this is not loaded: the entry keeps size 0 and no data.
    static constexpr int64_t kMaxLoadedSize = 0x1000000;

    CIfd() = default;
    CIfd(CIfd&&) = default;
    CIfd& operator=(CIfd&&) = default;

    void Set(unsigned short tag, unsigned short type, long count, long value);
    // 2 for SHORT and SSHORT, 4 for LONG and SLONG, 8 for RATIONAL and SRATIONAL, 1 for every other type
    // (FLOAT and DOUBLE included).
    long gettypesize() const;
    // The value field when the data fits in it (size below 5), else the loaded data or null.
    unsigned char const* GetValuePtr() const;
    unsigned char* GetValuePtr();
    // Replaces the data by a copy of type size x count bytes (nothing when that is 0 or less).
    void SetValue(unsigned char const* bytes);
    // Reads one 12-byte entry at the stream's position and its out-of-line data at value + base. The
    // stream position afterwards is just behind the entry. `budget`, when given, is what may still be
    // loaded and is reduced by what is.
    bool Read(XpAbstractFile& stream, int64_t* budget = nullptr);

    uint16_t tag = 0;
    uint16_t type = 0;
    int32_t count = 0;
    uint32_t value = 0; // the value field as a little-endian number
    int32_t size = 0;   // type size x count, or 0 when the data was too large to load
    std::unique_ptr<unsigned char[]> data;
    int64_t base = 0; // added to the stored offset to find the data in the stream
};

class CIfdBlock
{
public:
    CIfdBlock() = default;
    CIfdBlock(CIfdBlock&&) = default;
    CIfdBlock& operator=(CIfdBlock&&) = default;
    ~CIfdBlock() = default;

    long getcount() const { return long(m_ifds.size()); }
    CIfd* getifd(long i);
    CIfd const* getifd(long i) const;
    CIfd* gettagifd(unsigned short tag);
    CIfd const* gettagifd(unsigned short tag) const;
    // Frees every entry, then makes n zeroed entries when n is above 0.
    void SetCount(long n);

    uint32_t m_next = 0; // the next-IFD offset as read

private:
    std::vector<CIfd> m_ifds;
};

class CZrw
{
public:
    // More colour modes than any camera stores; a longer list is refused.
    static constexpr long kMaxModeIfds = 64;

    CZrw() = default;
    CZrw(CZrw const&) = delete;
    CZrw& operator=(CZrw const&) = delete;

    // Reads the 8-byte header at the stream's position (a big-endian one is refused), then every block
    // from the IFD0 the header names.
    bool Load(XpAbstractFile& stream);
    bool LoadIfdBlocks(XpAbstractFile& stream);
    // Reads one IFD at the stream's position; a count of 0 leaves the block's entries as they were.
    static bool LoadIfd(CIfdBlock& block, XpAbstractFile& stream, long base, int64_t* budget = nullptr);
    // Reads the private block at `offset`, deciphers it and reads its main and mode IFDs from the copy.
    bool LoadDecypher(XpAbstractFile& stream, long seed, long offset, long length);

    // The raw IFD's StripOffsets and StripByteCounts; 0 when the tag is absent.
    long getRawDataOffset() const;
    long getRawDataCount() const;

    static bool IsBigEndian(XpAbstractFile& stream);
    // Software (305) begins with "VL-D1 v": a first-generation file.
    static bool IsZRW100(CIfdBlock& block);
    // A new block owned by the caller, or null. The stream must stand at its start.
    static CIfdBlock* GetHistoryIFDbyIndex(XpAbstractFile& stream, int index);

    long GetModeCount() const { return long(m_modes.size()); }
    CIfdBlock* GetModeBlock(long i) { return i >= 0 && i < GetModeCount() ? &m_modes[size_t(i)] : nullptr; }

    CIfdBlock m_0th;
    CIfdBlock m_exif;
    CIfdBlock m_makerNote;
    CIfdBlock m_interoperability;
    CIfdBlock m_1st;
    CIfdBlock m_privateData; // the IFD of IFD0's tag 50740
    CIfdBlock m_privateMain; // the first IFD of the deciphered private block
    std::vector<CIfdBlock> m_modes;
    CIfdBlock m_application; // the IFD of private-data tag 0x7240
    CIfdBlock m_raw;         // the IFD of IFD0's tag 330

private:
    bool loadPrivateBlock(XpAbstractFile& stream, uint32_t seed, int64_t offset, int64_t length,
                          bool decipher);

    int64_t m_budget = 0;
};

namespace zrwread
{
// Read 2 or 4 bytes at the position, first byte lowest; false on a short read.
bool rshort(XpAbstractFile& stream, unsigned short& value);
bool rlong(XpAbstractFile& stream, long& value);
} // namespace zrwread

#endif
