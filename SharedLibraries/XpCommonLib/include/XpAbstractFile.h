#pragma once

#include <cstdint>
#include <cstdio>

#include "XpAbstractFSObj.h"

// A readable, writable, seekable stream of bytes with integer reads and writes in an explicit
// byte order, so format code reads a big-endian structure and a little-endian one alike.
class XpAbstractFile : public XpAbstractFSObj
{
public:
    // Byte orders of SetFileEndian and the integer reads and writes.
    enum : long
    {
        endianUnset = 0,
        endianBig = 1,
        endianLittle = 2,
        endianKeep = 3, // keep the order in force
    };

    // Open modes, as bits.
    enum : long
    {
        // A disk file opened with modeRead, with or without modeWrite, must be a regular file: a
        // FIFO, device or folder is refused at once, never waited for.
        modeRead = 0x01,
        modeWrite = 0x02,     // alone: create or truncate
        modeReadWrite = 0x03, // an existing file, created empty when missing
        modeText = 0x10,
        // With modeRead or modeReadWrite: never creates the file (a missing one is "not found").
        modeUntrusted = 0x20,
    };

    // Seek origins; they equal the stdio ones, which callers may pass as well.
    typedef int seekmode;
    enum : int
    {
        seekBegin = SEEK_SET,
        seekCurrent = SEEK_CUR,
        seekEnd = SEEK_END,
    };

    bool IsFile() const override { return true; }
    bool IsDir() const override { return false; }

    virtual long Open(long mode, long share) = 0;
    virtual long Close() = 0;
    // Reads up to `size` bytes at the position; `done`, when not null, receives the count.
    virtual long Read(void* buffer, long long size, long long* done) = 0;
    virtual long Write(const void* data, long long size, long long* done) = 0;
    // Write, then Flush when the write succeeded.
    virtual long WriteFlush(const void* data, long long size, long long* done);
    virtual long Flush() = 0;
    virtual long Seek(long long offset, seekmode origin) = 0;
    virtual long long GetCurrentPosition() const = 0;
    virtual long SetSize(long long size) = 0;

    // The 8-bit forms move one byte and leave the byte order alone. Every other form first
    // applies `endian` (sticky: later calls with endianKeep use it). The `long` forms and the
    // 32-bit ones move exactly 4 bytes: `long` is wider here than the 4-byte fields it carries.
    virtual long ReadInt(char& value, long endian);
    virtual long ReadInt(unsigned char& value, long endian);
    virtual long ReadInt(short& value, long endian);
    virtual long ReadInt(unsigned short& value, long endian);
    virtual long ReadInt(long& value, long endian);
    virtual long ReadInt(unsigned long& value, long endian);
    virtual long ReadInt(long long& value, long endian);
    virtual long ReadInt(unsigned long long& value, long endian);
    virtual long ReadInt(int32_t& value, long endian);
    virtual long ReadInt(uint32_t& value, long endian);

    virtual long WriteInt(char value, long endian);
    virtual long WriteInt(unsigned char value, long endian);
    virtual long WriteInt(short value, long endian);
    virtual long WriteInt(unsigned short value, long endian);
    virtual long WriteInt(long value, long endian);
    virtual long WriteInt(unsigned long value, long endian);
    virtual long WriteInt(long long value, long endian);
    virtual long WriteInt(unsigned long long value, long endian);
    virtual long WriteInt(int32_t value, long endian);
    virtual long WriteInt(uint32_t value, long endian);

    // endianBig or endianLittle set the order, endianKeep changes nothing; others give
    // xperrGeneric and change nothing.
    virtual long SetFileEndian(long endian);
    virtual void CheckMyCPUEndian();

protected:
    // An unset order (0) differs from the processor's, so integers of such a file are reversed.
    int32_t m_fileEndian = endianUnset;
    int32_t m_cpuEndian = endianUnset;

private:
    bool mustSwap() const { return m_fileEndian != m_cpuEndian; }
    long readSwapped(void* value, int width, long endian);
    long writeSwapped(const void* value, int width, long endian);
};
