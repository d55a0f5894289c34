#pragma once

#include <cstdint>
#include <cstdio>

#include "XpAbstractFile.h"

// A disk file: a fully buffered stdio stream (64 KiB buffer of its own) with an optional
// exclusive advisory lock. Positions and sizes are 64-bit, so files of 2 GiB and more work.
class XpFile : public XpAbstractFile
{
public:
    XpFile();
    explicit XpFile(const XpStringT<char>& path);
    explicit XpFile(long endian);
    XpFile(const XpStringT<char>& path, long endian);
    ~XpFile() override;
    XpFile(const XpFile&) = delete;
    XpFile& operator=(const XpFile&) = delete;

    XpStringT<char> GetVisibleName() const override;
    long long GetSize() const override;
    long GetDateTime(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const override;
    bool IsReadOnly() const override { return false; }
    bool IsHidden() const override;

    using XpAbstractFile::Open;
    // `share` 0 takes an exclusive advisory lock, waiting for other holders; any other value none.
    long Open(long mode, long share) override;
    long Close() override;
    long Read(void* buffer, long long size, long long* done) override;
    long Write(const void* data, long long size, long long* done) override;
    long Flush() override;
    long Seek(long long offset, seekmode origin) override;
    long long GetCurrentPosition() const override;
    // Truncates or extends the file at the path; an open stream is neither flushed nor moved.
    long SetSize(long long size) override;

    virtual long Open(const XpStringT<char>& path, long mode, long share);
    // Closes the file, then takes the path.
    virtual long SetPath(const XpStringT<char>& path);
    virtual XpStringT<char> GetPath() const;

    // The open of an existing file by path under every read and read-write Open, for callers that
    // want a bare descriptor. O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; the
    // status then refuses a FIFO or a device (0x810D: the first read of one would wait, or never end)
    // and a folder (0x8101) before anything is read, and the descriptor goes back to blocking.
    // `mode` is an Open mode with modeRead: modeReadWrite without modeUntrusted creates a missing
    // file (0666 less the umask). 0 with a close-on-exec descriptor in *fd, or a file error code.
    static long OpenRegular(const char* path, long mode, int* fd);
    // Creates the file (0666 less the umask) when missing; changes nothing else.
    static long Touch(const XpStringT<char>& path);
    static long long GetSize(const char* path);
    static long GetDateTime(const char* path, XpDateTime* created, XpDateTime* modified,
                            XpDateTime* accessed);
    // The current errno as a file error; `mode` is the open mode, which decides ENOENT.
    static long getXpErr(long mode);

protected:
    // Takes an open stream: its buffer and, for share 0, the lock.
    long adoptStream(FILE* file, long share);

    FILE* m_file = nullptr;
    char* m_buffer = nullptr;
    int32_t m_openMode = 0;
};
