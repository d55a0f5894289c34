#pragma once

// Byte-level helpers shared by the tag reader, the writers and the in-place editors. They read
// and write raw bytes and convert them here, so the file's own sticky byte order is never touched.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "XpAbstractFile.h"
#include "XpFileErrors.h"
#include "XpTiffTag.h"

namespace xp_tifftag
{

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

inline std::uint16_t Get16(const unsigned char* p, bool big)
{
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

inline std::uint32_t Get32(const unsigned char* p, bool big)
{
    return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
               : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

inline void Put16(unsigned char* p, std::uint16_t v, bool big)
{
    p[big ? 0 : 1] = static_cast<unsigned char>(v >> 8);
    p[big ? 1 : 0] = static_cast<unsigned char>(v);
}

inline void Put32(unsigned char* p, std::uint32_t v, bool big)
{
    for (int k = 0; k < 4; ++k)
    {
        p[big ? k : 3 - k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    }
}

// Reverses every grain-sized unit when the file's order is not the host's.
inline void SwapGrains(void* data, unsigned long long size, unsigned long grain, bool fileBigEndian)
{
    if (grain <= 1 || fileBigEndian == kHostBigEndian)
    {
        return;
    }
    auto* p = static_cast<unsigned char*>(data);
    for (unsigned long long at = 0; at + grain <= size; at += grain)
    {
        for (unsigned long i = 0, j = grain - 1; i < j; ++i, --j)
        {
            const unsigned char t = p[at + i];
            p[at + i] = p[at + j];
            p[at + j] = t;
        }
    }
}

// Bytes per value of a field type 1 to 13, 0 for any other.
inline unsigned long FieldUnit(unsigned short type)
{
    static constexpr unsigned char units[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? units[type] : 0;
}

// Exactly n bytes at the absolute position: 0, the file's error, or end of file for a short read.
inline long ReadAt(XpAbstractFile& file, long long position, void* buffer, long long n)
{
    if (n <= 0)
    {
        return 0;
    }
    if (long result = file.Seek(position, XpAbstractFile::seekBegin))
    {
        return result;
    }
    long long done = 0;
    const long result = file.Read(buffer, n, &done);
    if (result != 0)
    {
        return result;
    }
    return done == n ? 0L : static_cast<long>(xperrFileEndOfFile);
}

inline long WriteAt(XpAbstractFile& file, long long position, const void* data, long long n, bool flush)
{
    if (n <= 0)
    {
        return 0;
    }
    if (long result = file.Seek(position, XpAbstractFile::seekBegin))
    {
        return result;
    }
    long long done = 0;
    const long result = flush ? file.WriteFlush(data, n, &done) : file.Write(data, n, &done);
    if (result != 0)
    {
        return result;
    }
    return done == n ? 0L : static_cast<long>(xperrFileWriteFailed);
}

// Reads of a tag tree: small reads are served from a window of the file read in one go, so a
// tree costs a few file reads instead of a seek per value.
class WindowReader
{
public:
    static constexpr long long kWindow = 64 * 1024;

    WindowReader(XpAbstractFile& file, long long end) : m_file(file), m_end(end) {}

    XpAbstractFile& File() const { return m_file; }
    long long End() const { return m_end; }

    // Exactly n bytes at position: 0, the file's error, or end of file.
    long Read(long long position, void* buffer, long long n)
    {
        if (n <= 0)
        {
            return 0;
        }
        if (position < 0 || n > kWindow)
        {
            return ReadAt(m_file, position, buffer, n);
        }
        if (position < m_windowAt || position + n > m_windowAt + m_windowSize)
        {
            long long size = std::min(kWindow, m_end - position);
            if (size < n)
            {
                size = n;
            }
            if (static_cast<long long>(m_window.size()) < size)
            {
                try
                {
                    m_window.resize(static_cast<std::size_t>(size)); // a small block takes what it needs
                }
                catch (const std::bad_alloc&)
                {
                    return ReadAt(m_file, position, buffer, n);
                }
            }
            m_windowSize = 0;
            if (long result = m_file.Seek(position, XpAbstractFile::seekBegin))
            {
                return result;
            }
            long long done = 0;
            const long result = m_file.Read(m_window.data(), size, &done);
            if (result != 0 && done < n)
            {
                return result;
            }
            m_windowAt = position;
            m_windowSize = done;
            if (done < n)
            {
                return xperrFileEndOfFile;
            }
        }
        std::memcpy(buffer, m_window.data() + (position - m_windowAt), static_cast<std::size_t>(n));
        return 0;
    }

private:
    XpAbstractFile& m_file;
    long long m_end;
    std::vector<unsigned char> m_window;
    long long m_windowAt = 0;
    long long m_windowSize = 0;
};

// The factory's work with the end of the file known and the entry's 4 value bytes in hand (as
// stored, in the file's order); the file is read only for values of more than 4 bytes.
XpTiffTagDataBase* CreateValue(unsigned short tag, unsigned short type, unsigned long count, long long base,
                               WindowReader& reader, bool bigEndian, bool relative, long long ifdPosition,
                               const unsigned char valueField[4]);

// Whether tags of type LONG or IFD of this number hold sub-IFDs.
bool IsIfdPointerTag(unsigned short tag);

} // namespace xp_tifftag
