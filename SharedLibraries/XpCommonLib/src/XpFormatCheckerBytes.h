#pragma once

// Helpers shared by the parts of XpFormatChecker: the extension test, and bounded byte access for
// the content tests and the date readers. Every position is 64-bit, so a position built from sizes
// read out of a file cannot wrap; a look outside the buffer is a mismatch, never a read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "XpFile.h"
#include "XpString.h"

namespace xpformat
{

// Whether the extension is one of the candidates, ignoring case.
inline bool ExtensionIn(const XpStringT<char>& extension, std::initializer_list<const char*> candidates)
{
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const char* candidate) { return extension.CompareNoCase(candidate) == 0; });
}

// A file opened for reading without a lock.
inline bool OpenForReading(XpFile& file, const XpStringT<char>& path)
{
    return file.Open(path, XpAbstractFile::modeRead, 2) == 0;
}

// Exactly size bytes at the current position; false when the file ends first.
inline bool ReadExactly(XpFile& file, void* buffer, long long size)
{
    long long done = 0;
    return file.Read(buffer, size, &done) == 0 && done == size;
}

// The first size bytes of the file at path.
inline bool ReadPrefix(const XpStringT<char>& path, void* buffer, long long size)
{
    XpFile file;
    return OpenForReading(file, path) && ReadExactly(file, buffer, size);
}

// A view of bytes read from a file.
class Bytes
{
public:
    Bytes(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    // Whether [position, position + length) lies within the bytes.
    bool Holds(std::uint64_t position, std::uint64_t length) const
    {
        return position <= m_size && length <= m_size - position;
    }
    // The bytes of text (without its terminator) stand at position.
    bool Matches(std::uint64_t position, const char* text) const
    {
        return Matches(position, text, std::strlen(text));
    }
    bool Matches(std::uint64_t position, const char* text, std::size_t length) const
    {
        return Holds(position, length) && std::memcmp(m_data + position, text, length) == 0;
    }
    // A little-endian unsigned 32-bit value; false outside the bytes.
    bool Le32(std::uint64_t position, std::uint64_t& value) const
    {
        if (!Holds(position, 4))
        {
            return false;
        }
        const unsigned char* p = m_data + position;
        value = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 |
                std::uint64_t(p[3]) << 24;
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

} // namespace xpformat
