/*
 * Gives files and directories a common base: an identifier, date getters built on one GetDateTime
 * call, and integer I/O in a chosen byte order. The typed ReadInt and WriteInt overloads narrow
 * down to readSwapped and writeSwapped, which set the file's byte order, then move the bytes
 * through Read or Write and reverse them when mustSwap() says so. The byte order is state of the
 * file object, so a value passed to one call stays in force for later calls that pass endianKeep.
 */
#include "XpAbstractFile.h"

#include <bit>
#include <cstring>

#include "XpFileErrors.h"

long XpAbstractFSObj::SetIdentifier(const XpStringT<char>& identifier)
{
    m_identifier = identifier;
    return 0;
}

XpStringT<char> XpAbstractFSObj::GetIdentifier() const
{
    return m_identifier;
}

// Asks GetDateTime for one date only, with null for the two not wanted. A non-zero result gives a
// default, invalid XpDateTime, so a half-filled date does not reach the caller.
XpDateTime XpAbstractFSObj::GetCreationDateTime() const
{
    XpDateTime date;
    return GetDateTime(&date, nullptr, nullptr) == 0 ? date : XpDateTime();
}

XpDateTime XpAbstractFSObj::GetLastModifiedDateTime() const
{
    XpDateTime date;
    return GetDateTime(nullptr, &date, nullptr) == 0 ? date : XpDateTime();
}

XpDateTime XpAbstractFSObj::GetLastAccessDateTime() const
{
    XpDateTime date;
    return GetDateTime(nullptr, nullptr, &date) == 0 ? date : XpDateTime();
}

long XpAbstractFSObj::SetDateTime(const XpDateTime*, const XpDateTime*, const XpDateTime*)
{
    return xperrFileNotSupported;
}

// Flushes only after a successful write, so a write error is returned as it is and not replaced by
// the result of Flush.
long XpAbstractFile::WriteFlush(const void* data, long long size, long long* done)
{
    long result = Write(data, size, done);
    return result != 0 ? result : Flush();
}

// Changes the order only for endianBig or endianLittle. endianKeep succeeds without a change, and
// any other value fails and leaves the current order in force.
long XpAbstractFile::SetFileEndian(long endian)
{
    switch (endian)
    {
    case endianBig:
    case endianLittle:
        m_fileEndian = static_cast<int32_t>(endian);
        return 0;
    case endianKeep:
        return 0;
    default:
        return xperrGeneric;
    }
}

void XpAbstractFile::CheckMyCPUEndian()
{
    m_cpuEndian = std::endian::native == std::endian::little ? endianLittle : endianBig;
}

namespace
{

// Reverses in place by swapping from both ends inward. With width 4, bytes 0 and 3 swap, then 1
// and 2; with width 1 nothing moves.
void reverseBytes(void* value, int width)
{
    auto* bytes = static_cast<unsigned char*>(value);
    for (int i = 0, j = width - 1; i < j; ++i, --j)
    {
        unsigned char t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

} // namespace

// The order is set before mustSwap() is asked, because the answer has to reflect this call's
// endian. The result of SetFileEndian is dropped, so an unknown value reads in the order already
// set.
long XpAbstractFile::readSwapped(void* value, int width, long endian)
{
    SetFileEndian(endian);
    long result = Read(value, width, nullptr);
    if (mustSwap())
    {
        reverseBytes(value, width);
    }
    return result;
}

// The swap works on a copy because the caller's value is const. The width must not exceed 8, the
// size of that buffer; callers here pass 2, 4 or 8.
long XpAbstractFile::writeSwapped(const void* value, int width, long endian)
{
    SetFileEndian(endian);
    unsigned char copy[8];
    std::memcpy(copy, value, static_cast<size_t>(width));
    if (mustSwap())
    {
        reverseBytes(copy, width);
    }
    return Write(copy, width, nullptr);
}

// A single byte has no order, so the endian argument is ignored and the file's stored order stays
// as it was.
long XpAbstractFile::ReadInt(char& value, long)
{
    return Read(&value, 1, nullptr);
}

long XpAbstractFile::ReadInt(unsigned char& value, long)
{
    return Read(&value, 1, nullptr);
}

long XpAbstractFile::ReadInt(short& value, long endian)
{
    return readSwapped(&value, 2, endian);
}

long XpAbstractFile::ReadInt(unsigned short& value, long endian)
{
    return readSwapped(&value, 2, endian);
}

long XpAbstractFile::ReadInt(int32_t& value, long endian)
{
    return readSwapped(&value, 4, endian);
}

long XpAbstractFile::ReadInt(uint32_t& value, long endian)
{
    return readSwapped(&value, 4, endian);
}

// A 4-byte field widened into the 64-bit long: sign-extended, or zero-extended when unsigned.
// The destination keeps whatever a failed read left, as the narrower types do.
long XpAbstractFile::ReadInt(long& value, long endian)
{
    // Starts from the caller's low 4 bytes, so that a read which stores nothing hands those same
    // bytes back.
    int32_t field = static_cast<int32_t>(value);
    long result = ReadInt(field, endian);
    value = field;
    return result;
}

long XpAbstractFile::ReadInt(unsigned long& value, long endian)
{
    uint32_t field = static_cast<uint32_t>(value);
    long result = ReadInt(field, endian);
    value = field;
    return result;
}

long XpAbstractFile::ReadInt(long long& value, long endian)
{
    return readSwapped(&value, 8, endian);
}

long XpAbstractFile::ReadInt(unsigned long long& value, long endian)
{
    return readSwapped(&value, 8, endian);
}

long XpAbstractFile::WriteInt(char value, long)
{
    return Write(&value, 1, nullptr);
}

long XpAbstractFile::WriteInt(unsigned char value, long)
{
    return Write(&value, 1, nullptr);
}

long XpAbstractFile::WriteInt(short value, long endian)
{
    return writeSwapped(&value, 2, endian);
}

long XpAbstractFile::WriteInt(unsigned short value, long endian)
{
    return writeSwapped(&value, 2, endian);
}

long XpAbstractFile::WriteInt(int32_t value, long endian)
{
    return writeSwapped(&value, 4, endian);
}

long XpAbstractFile::WriteInt(uint32_t value, long endian)
{
    return writeSwapped(&value, 4, endian);
}

// Only the low 4 bytes go to the file.
long XpAbstractFile::WriteInt(long value, long endian)
{
    return WriteInt(static_cast<int32_t>(value), endian);
}

// Values above 4294967295 lose their upper half: 4294967297 is written as 1.
long XpAbstractFile::WriteInt(unsigned long value, long endian)
{
    return WriteInt(static_cast<uint32_t>(value), endian);
}

long XpAbstractFile::WriteInt(long long value, long endian)
{
    return writeSwapped(&value, 8, endian);
}

long XpAbstractFile::WriteInt(unsigned long long value, long endian)
{
    return writeSwapped(&value, 8, endian);
}
