#ifndef RAWFILE_RAWTIFF_H
#define RAWFILE_RAWTIFF_H

#include <cstdint>
#include <cstdio>

// A small TIFF model that works in place over one byte buffer (or an open file): it reads IFD tables
// where they lie and reads or writes single values at their positions. It never lays data out itself.
// Every value read returns -1 on failure; a stored 0xFFFFFFFF reads the same way.

namespace vendor_transferred
{

class File;

enum entry_ref
{
    ref_auto = 0,   // inline when the data takes at most 4 bytes, else out of line
    ref_inline = 1, // in the 4-byte value field
    ref_offset = 2  // at buffer index (stored value - origin)
};

// The byte source: a buffer that begins at file offset `origin`, or an open file (never both).
class TIFFBase
{
public:
    TIFFBase();
    virtual ~TIFFBase();

    bool Init(File* file);
    bool Init(unsigned char* buffer, int length);
    bool Init(unsigned char* buffer, int length, int origin, char order);

    int Get(long offset, long size);
    void Set(long offset, long size, long value);
    int Get1(long offset);
    int Get2(long offset);
    int Get4(long offset);
    void Set1(long offset, long value);
    void Set2(long offset, long value);
    void Set4(long offset, long value);

    char Order() const { return _order; }
    int Origin() const { return _origin; }
    int Length() const { return _length; }
    unsigned char* Buffer() const { return _buffer; }
    // Bytes that may be addressed: the buffer length, or the file length.
    int64_t Extent();

private:
    TIFFBase(TIFFBase const&) = delete;
    TIFFBase& operator=(TIFFBase const&) = delete;

    char _order;
    int32_t _origin;
    File* _file;
    unsigned char* _buffer;
    int32_t _length;
};

// One 12-byte IFD entry; its value field is cached and written back only by Save.
class Entry
{
public:
    Entry();
    virtual ~Entry();

    bool Init(TIFFBase* base, long position);
    static int SizeOfType(int type);

    int Get(int index, entry_ref ref, int size, int count);
    void Set(int value, int index, entry_ref ref, int size, int count);
    int Byte(int i);
    int Word(int i);
    void SetByte(int value, int i);
    void SetWord(int value, int i);
    // A new array of count + 1 characters, NUL-terminated; null for a bad reference or a count that the
    // source cannot hold. Unreadable bytes come out as 0xFF.
    char* CopyString(entry_ref ref);
    // 0 when written (or for an empty text), -1 when the string does not fit where ref puts it.
    int SaveString(char const* text, entry_ref ref);
    void Save();
    void Print() const;

    // Binds an entry created by IFD::NewEntry; nothing is written.
    void Define(TIFFBase* base, long position, uint16_t tag, uint16_t type, int count, int value);
    void Move(long position) { _position = int32_t(position); }

    uint16_t Tag() const { return _tag; }
    uint16_t Type() const { return _type; }
    int Count() const { return _count; }
    int Value() const { return _value; }
    int Position() const { return _position; }
    void SetValue(int value) { _value = value; }

private:
    Entry(Entry const&) = delete;
    Entry& operator=(Entry const&) = delete;

    // Buffer index of the data, or -1 (64-bit: stored values are untrusted).
    int64_t Location(entry_ref ref, int64_t bytes) const;

    TIFFBase* _base;
    int32_t _position;
    uint16_t _tag;
    uint16_t _type;
    int32_t _count;
    int32_t _value;
};

// An owned array of owned pointers that grows by 10 slots.
template <class T>
class Container
{
public:
    Container() = default;
    virtual ~Container()
    {
        Clear();
        delete[] _items;
    }

    T* New()
    {
        if (_count == _capacity)
        {
            T** items = new T*[_capacity + 10];
            for (int i = 0; i < _capacity + 10; ++i)
                items[i] = i < _count ? _items[i] : nullptr;
            delete[] _items;
            _items = items;
            _capacity += 10;
        }
        T* item = new T();
        _items[_count++] = item;
        return item;
    }
    void Del(int index)
    {
        if (index < 0 || index >= _count)
            return;
        delete _items[index];
        for (int i = index; i + 1 < _count; ++i)
            _items[i] = _items[i + 1];
        _items[--_count] = nullptr;
    }
    void Del(T* item)
    {
        for (int i = 0; i < _count; ++i)
        {
            if (_items[i] == item)
            {
                Del(i);
                return;
            }
        }
    }
    void Clear()
    {
        for (int i = 0; i < _count; ++i)
        {
            delete _items[i];
            _items[i] = nullptr;
        }
        _count = 0;
    }
    int Count() const { return _count; }
    int Capacity() const { return _capacity; }
    T* At(int index) const { return index >= 0 && index < _count ? _items[index] : nullptr; }

private:
    Container(Container const&) = delete;
    Container& operator=(Container const&) = delete;

    T** _items = nullptr;
    int _capacity = 0;
    int _count = 0;
};

class IFD
{
public:
    // Reading refuses more entries: the writers' fixed tables rely on the limit.
    static constexpr int kMaxEntries = 1023;

    IFD();
    virtual ~IFD();

    bool Init(TIFFBase* base, int position);

    int NumEntries() const { return _entries.Count(); }
    Entry* EntryAtIndex(int index) const { return _entries.At(index); }
    Entry* EntryWithTag(short tag) const;
    int TagValue(short tag) const;
    void SetTagValue(int value, short tag);
    int CountField(short tag) const;

    int Get(short tag, int index, entry_ref ref, int size, int count);
    void Set(int value, short tag, int index, entry_ref ref, int size, int count);
    int Byte(short tag, int i);
    int Word(short tag, int i);
    void SetByte(int value, short tag, int i);
    void SetWord(int value, short tag, int i);
    char* CopyString(short tag, entry_ref ref);
    int SaveString(char const* text, short tag, entry_ref ref);

    // Reuses an entry of the same tag in place, else appends; null when the table is full.
    Entry* NewEntry(short tag, long type, int count, long value);
    bool DelEntry(short tag);
    void Save();
    void Print() const;

    int Position() const { return _position; }
    int Next() const { return _next; }
    void SetNext(int next) { _next = next; }

private:
    IFD(IFD const&) = delete;
    IFD& operator=(IFD const&) = delete;

    TIFFBase* _base;
    int32_t _position;
    int32_t _next;
    Container<Entry> _entries;
};

// A header with its first two IFDs; both are required.
class TIFF
{
public:
    TIFF();
    virtual ~TIFF();

    bool Init(TIFFBase* base);
    IFD* FirstIFD() const { return _first; }
    IFD* SecondIFD() const { return _second; }

private:
    TIFF(TIFF const&) = delete;
    TIFF& operator=(TIFF const&) = delete;

    TIFFBase* _base;
    IFD* _first;
    IFD* _second;
};

// Owns one array from CopyString.
class AutoDelete
{
public:
    explicit AutoDelete(char* text) : _text(text) {}
    virtual ~AutoDelete() { delete[] _text; }
    char* Get() const { return _text; }

private:
    AutoDelete(AutoDelete const&) = delete;
    AutoDelete& operator=(AutoDelete const&) = delete;

    char* _text;
};

class File
{
public:
    File();
    virtual ~File();

    bool Open(char const* path, bool write);
    bool Close();
    bool Read(char* data, int length, int offset);
    bool Write(char const* data, int length, int offset);
    long Length();
    int LastError() const { return _lastError; }

private:
    File(File const&) = delete;
    File& operator=(File const&) = delete;

    std::FILE* _stream;
    char* _path;
    int _lastError;
};

} // namespace vendor_transferred

#endif
