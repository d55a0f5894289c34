/*
 * Keeps the contents of a file in one memory block and offers open, read, write, seek and resize
 * calls on it. Attach takes in a caller's block, owned or borrowed, while Write and SetSize obtain
 * room through reserve, which turns a borrowed block into an owned copy. Read, Write and Seek
 * share one position, which may lie past the end. Detach ends the use of the block and resets
 * size, position and times.
 */
#include "XpMemoryFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "XpFileErrors.h"

namespace
{

constexpr long long kGrowStep = 65536;
// The largest size whose capacity still fits in 64 bits.
constexpr long long kMaxSize = std::numeric_limits<long long>::max() - kGrowStep;

} // namespace

void XpFileTime::UpdateCreatedTime()
{
    m_created = XpDateTime::GetNow();
    // Copied rather than read from the clock again, so that the three times of a new file are
    // exactly equal.
    m_modified = m_created;
    m_accessed = m_created;
}

void XpFileTime::UpdateModifiedTime()
{
    m_modified = XpDateTime::GetNow();
    m_accessed = m_modified;
}

void XpFileTime::UpdateLastAccessTime()
{
    m_accessed = XpDateTime::GetNow();
}

XpMemoryFile::XpMemoryFile() : XpMemoryFile(nullptr, 0, endianKeep, false)
{
}

XpMemoryFile::XpMemoryFile(void* data, long long size, bool own) : XpMemoryFile(data, size, endianKeep, own)
{
}

XpMemoryFile::XpMemoryFile(long endian) : XpMemoryFile(nullptr, 0, endian, false)
{
}

XpMemoryFile::XpMemoryFile(void* data, long long size, long endian, bool own)
{
    SetFileEndian(endian);
    CheckMyCPUEndian();
    m_times.UpdateCreatedTime();
    if (data != nullptr)
    {
        Attach(data, size, own);
    }
}

XpMemoryFile::~XpMemoryFile()
{
    m_times.UpdateLastAccessTime();
    Detach();
}

XpStringT<char> XpMemoryFile::GetVisibleName() const
{
    // The pointer is padded to 32 characters, so the text takes 12 + 32 + 1 = 45 characters and
    // fits with its terminator.
    char name[64];
    std::snprintf(name, sizeof name, "Memory File(%32p)", static_cast<const void*>(m_buffer));
    return XpStringT<char>(name);
}

long XpMemoryFile::GetDateTime(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const
{
    if (created != nullptr)
    {
        *created = m_times.m_created;
    }
    if (modified != nullptr)
    {
        *modified = m_times.m_modified;
    }
    if (accessed != nullptr)
    {
        *accessed = m_times.m_accessed;
    }
    return 0;
}

long XpMemoryFile::Open(long mode, long)
{
    m_times.UpdateCreatedTime();
    // For a borrowed block, emptying also switches to a block of our own, so the lender's bytes
    // stay as they were.
    if (mode & modeWrite)
    {
        SetSize(0); // a file without buffer has nothing to empty
    }
    return 0;
}

long XpMemoryFile::Close()
{
    m_times.UpdateLastAccessTime();
    return 0;
}

long XpMemoryFile::Read(void* buffer, long long size, long long* done)
{
    if (buffer == nullptr || size <= 0)
    {
        return xperrFileInvalidArgument;
    }
    if (m_position >= m_size)
    {
        if (done != nullptr)
        {
            *done = 0;
        }
        return xperrFileEndOfFile;
    }
    // A read that meets the end succeeds with the shorter count; the next one reports the end.
    const long long count = std::min(size, m_size - m_position);
    std::memcpy(buffer, m_buffer + m_position, static_cast<size_t>(count));
    m_position += count;
    m_times.UpdateLastAccessTime();
    if (done != nullptr)
    {
        *done = count;
    }
    return 0;
}

long XpMemoryFile::Write(const void* data, long long size, long long* done)
{
    if (data == nullptr || size <= 0)
    {
        return xperrFileInvalidArgument;
    }
    if (done != nullptr)
    {
        *done = 0;
    }
    // Subtracting avoids the overflow that m_position + size could cause, since Seek accepts
    // positions up to the largest 64-bit value. Past kMaxSize the difference is negative and every
    // size is refused.
    if (size > kMaxSize - m_position)
    {
        return xperrFileNoSpace;
    }
    const long long end = m_position + size;
    // A borrowed block is written in place while the data fits. With 10 borrowed bytes, 4 bytes
    // written at position 8 end at 12, so the contents first move to an owned block of 65536
    // bytes.
    if (m_buffer == nullptr || m_capacity < end)
    {
        // On failure the former buffer and contents stay as they were.
        if (long result = reserve(ceilMemSize(end), xperrFileNoSpace))
        {
            return result;
        }
    }
    // A write past the end leaves zeros in the gap, never stale bytes.
    if (m_position > m_size)
    {
        // With size 10 and position 15, bytes 10 to 14 are cleared before the data goes in at 15.
        std::memset(m_buffer + m_size, 0, static_cast<size_t>(m_position - m_size));
    }
    std::memcpy(m_buffer + m_position, data, static_cast<size_t>(size));
    m_position = end;
    if (m_position > m_size)
    {
        m_size = m_position;
    }
    m_times.UpdateModifiedTime();
    if (done != nullptr)
    {
        *done = size;
    }
    return 0;
}

long XpMemoryFile::Seek(long long offset, seekmode origin)
{
    // Any origin other than seekBegin and seekEnd counts from the current position. A target past
    // the end is accepted: Read then reports the end of file, and Write fills the gap.
    long long base = origin == seekBegin ? 0 : origin == seekEnd ? m_size : m_position;
    long long position;
    if (__builtin_add_overflow(base, offset, &position) || position < 0)
    {
        return xperrFileInvalidArgument;
    }
    m_position = position;
    m_times.UpdateLastAccessTime();
    return 0;
}

long XpMemoryFile::SetSize(long long size)
{
    if (m_buffer == nullptr)
    {
        return xperrFileBadPath;
    }
    if (size < 0 || size > kMaxSize)
    {
        return xperrFileInvalidArgument;
    }
    // Called for every accepted size, not only for growth, so shrinking cuts the block too and a
    // borrowed one is replaced even if its size stays the same.
    if (long result = reserve(ceilMemSize(size), xperrNoMemory))
    {
        return result;
    }
    if (size > m_size)
    {
        std::memset(m_buffer + m_size, 0, static_cast<size_t>(size - m_size));
    }
    m_size = size;
    if (m_position > size)
    {
        m_position = size;
    }
    m_times.UpdateModifiedTime();
    return 0;
}

// Makes the buffer exactly `capacity` bytes, keeping the valid bytes that fit. A borrowed
// buffer is left to its owner and the contents move into a buffer of our own.
long XpMemoryFile::reserve(long long capacity, long failureCode)
{
    unsigned char* buffer;
    if (m_ownership == ownershipBorrowed)
    {
        buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity)));
        if (buffer != nullptr)
        {
            std::memcpy(buffer, m_buffer, static_cast<size_t>(std::min(m_size, capacity)));
        }
    }
    else
    {
        // With no buffer yet, realloc on null works like malloc. If it fails, the old block is
        // still valid, so the result must not go straight into m_buffer.
        buffer = static_cast<unsigned char*>(std::realloc(m_buffer, static_cast<size_t>(capacity)));
    }
    if (buffer == nullptr)
    {
        return failureCode;
    }
    m_buffer = buffer;
    m_capacity = capacity;
    m_ownership = ownershipOwned;
    // Keeps m_size within the block after a cut. SetSize(100) on 200000 bytes gets a capacity of
    // 65536, so m_size drops to 65536 here and to 100 in SetSize.
    if (m_size > capacity)
    {
        m_size = capacity;
    }
    return 0;
}

unsigned char* XpMemoryFile::GetBuffer()
{
    return m_buffer;
}

// With own set, data must come from malloc or a relative of it, because it later goes to std::free
// or std::realloc. A borrowed block must stay valid until it is detached or replaced.
long XpMemoryFile::Attach(void* data, long long size, bool own)
{
    if (size < 0 || (data == nullptr && size != 0))
    {
        return xperrFileInvalidArgument;
    }
    if (m_ownership == ownershipOwned)
    {
        std::free(m_buffer);
    }
    m_buffer = static_cast<unsigned char*>(data);
    m_size = size;
    m_capacity = size;
    m_ownership = data == nullptr ? ownershipNone : own ? ownershipOwned : ownershipBorrowed;
    return 0;
}

// Returns the pointer only for a borrowed block; an owned one is freed and the result is null.
void* XpMemoryFile::Detach()
{
    void* buffer = m_buffer;
    if (m_ownership == ownershipOwned)
    {
        std::free(m_buffer);
        buffer = nullptr;
    }
    initMembers();
    return buffer;
}

void XpMemoryFile::initMembers()
{
    m_buffer = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_position = 0;
    m_ownership = ownershipNone;
    m_times.UpdateCreatedTime();
}

// Rounds a non-negative n up to the next multiple strictly above it: 0 and 65535 give 65536, and
// 65536 gives 131072. The result is thus never zero, a request for which malloc may return null
// without having failed.
long long XpMemoryFile::ceilMemSize(long long n)
{
    return n / kGrowStep * kGrowStep + kGrowStep;
}
