#pragma once

#include <cstdint>

#include "XpAbstractFile.h"

// The three dates of a memory file.
struct XpFileTime
{
    XpDateTime m_created;
    XpDateTime m_modified;
    XpDateTime m_accessed;

    void UpdateCreatedTime();  // all three
    void UpdateModifiedTime(); // modification and access
    void UpdateLastAccessTime();
};

// A growable buffer used as a file. It grows in steps of 64 KiB. A buffer it allocates is its
// own; one handed in by Attach is its own (freed with free) or borrowed (the caller keeps it).
// A borrowed buffer is never reallocated: growing it moves the contents into a buffer of its own.
class XpMemoryFile : public XpAbstractFile
{
public:
    enum : int32_t
    {
        ownershipNone = 0,
        ownershipOwned = 1,
        ownershipBorrowed = 2,
    };

    XpMemoryFile();
    XpMemoryFile(void* data, long long size, bool own);
    explicit XpMemoryFile(long endian);
    XpMemoryFile(void* data, long long size, long endian, bool own);
    ~XpMemoryFile() override;
    XpMemoryFile(const XpMemoryFile&) = delete;
    XpMemoryFile& operator=(const XpMemoryFile&) = delete;

    XpStringT<char> GetVisibleName() const override;
    long long GetSize() const override { return m_size; }
    long GetDateTime(XpDateTime* created, XpDateTime* modified, XpDateTime* accessed) const override;
    bool IsReadOnly() const override { return false; }
    bool IsHidden() const override { return false; }

    long Open(long mode, long share) override;
    long Close() override;
    long Read(void* buffer, long long size, long long* done) override;
    long Write(const void* data, long long size, long long* done) override;
    long Flush() override { return 0; }
    long Seek(long long offset, seekmode origin) override;
    long long GetCurrentPosition() const override { return m_position; }
    long SetSize(long long size) override;

    // Valid until the next growing write, SetSize, Detach or destruction.
    virtual unsigned char* GetBuffer();
    // Meant for an empty memory file; a buffer of its own that it still holds is freed first.
    virtual long Attach(void* data, long long size, bool own);
    // Frees a buffer of its own and returns null, or returns the borrowed buffer; then empty.
    virtual void* Detach();
    virtual void initMembers();
    // Capacity for n bytes: n rounded down to 64 KiB, plus 64 KiB.
    virtual long long ceilMemSize(long long n);

protected:
    XpFileTime m_times;
    long long m_size = 0;
    long long m_capacity = 0;
    long long m_position = 0;
    unsigned char* m_buffer = nullptr;
    int32_t m_ownership = ownershipNone;

private:
    long reserve(long long capacity, long failureCode);
};
