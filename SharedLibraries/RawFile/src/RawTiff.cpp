/*
 * Reads and edits TIFF-style directories held in a file or in memory. TIFFBase turns bytes at an
 * offset into integers in the source's byte order; Entry decodes one 12-byte record through it,
 * IFD keeps a table of entries, and TIFF follows the header to the first two tables. File supplies
 * the positioned reads and writes under a file-backed base. An Init must succeed before the data
 * is used. Table edits such as NewEntry and DelEntry stay in memory until Save, while Entry::Set,
 * SetByte, SetWord and the text of SaveString go straight to the base.
 */
#include "RawTiff.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace vendor_transferred
{

// ---- TIFFBase ------------------------------------------------------------------------------------

TIFFBase::TIFFBase() : _order(0), _origin(0), _file(nullptr), _buffer(nullptr), _length(0)
{
}

// Neither the file nor the buffer is released here, so both must outlive the base and the entries
// that point to it.
TIFFBase::~TIFFBase() = default;

bool TIFFBase::Init(File* file)
{
    char mark[2];
    if (file == nullptr || !file->Read(mark, 2, 0))
        return false;
    if ((mark[0] != 'I' || mark[1] != 'I') && (mark[0] != 'M' || mark[1] != 'M'))
        return false;
    _order = mark[0];
    _file = file;
    _buffer = nullptr;
    _length = 0;
    _origin = 0;
    return true;
}

bool TIFFBase::Init(unsigned char* buffer, int length)
{
    if (buffer == nullptr || length < 2)
        return false;
    if ((buffer[0] != 'I' || buffer[1] != 'I') && (buffer[0] != 'M' || buffer[1] != 'M'))
        return false;
    _order = char(buffer[0]);
    _buffer = buffer;
    _length = length;
    _origin = 0;
    _file = nullptr;
    return true;
}

// For a block cut out of a larger file: origin is the file offset of buffer[0], and
// Entry::Location subtracts it from stored offsets. With origin 1000, a stored 1200 means index
// 200. Nothing is checked here; a null buffer or a bad order shows up later as -1 from Get.
bool TIFFBase::Init(unsigned char* buffer, int length, int origin, char order)
{
    _buffer = buffer;
    _length = length < 0 ? 0 : length;
    _origin = origin;
    _order = order;
    _file = nullptr;
    return true;
}

// Upper bound on the bytes available, which CopyString tests before it allocates. No source, or a
// file whose length can't be had, counts as 0.
int64_t TIFFBase::Extent()
{
    if (_buffer != nullptr)
        return _length;
    if (_file != nullptr)
    {
        const long length = _file->Length();
        return length < 0 ? 0 : length;
    }
    return 0;
}

// Returns 1- and 2-byte values zero-extended and 4-byte values as the same 32 bits in an int.
// Failure is -1, which a stored FF FF FF FF also gives. Bytes 12 34 read as 0x3412 under 'I' and
// as 0x1234 under 'M'.
int TIFFBase::Get(long offset, long size)
{
    // The unsigned cast makes a negative size huge, so one comparison keeps size within the 4-byte
    // local array.
    if ((_order != 'I' && _order != 'M') || static_cast<unsigned long>(size) > 4)
        return -1;
    // Exactly one source must be set; neither or both is refused.
    if ((_file == nullptr) == (_buffer == nullptr))
        return -1;
    unsigned char bytes[4] = {};
    if (_file != nullptr)
    {
        if (offset < 0 || offset > INT_MAX - size ||
            !_file->Read(reinterpret_cast<char*>(bytes), int(size), int(offset)))
            return -1;
    }
    else
    {
        // Subtracting size from the length avoids an overflow in offset + size, and a buffer
        // shorter than size gives a negative limit that no offset passes.
        if (offset < 0 || offset > int64_t(_length) - size)
            return -1;
        std::memcpy(bytes, _buffer + offset, size_t(size));
    }
    uint32_t value = 0;
    for (long k = 0; k < size; ++k)
    {
        if (_order == 'I')
            value |= uint32_t(bytes[k]) << (8 * k);
        else
            value = (value << 8) | bytes[k];
    }
    return int(value);
}

// Mirror of Get, but failures are silent: a bad order, size or range leaves the source untouched
// and tells the caller nothing.
void TIFFBase::Set(long offset, long size, long value)
{
    if ((_order != 'I' && _order != 'M') || static_cast<unsigned long>(size) > 4)
        return;
    if ((_file == nullptr) == (_buffer == nullptr))
        return;
    unsigned char bytes[4];
    const uint64_t v = static_cast<uint64_t>(value);
    for (long k = 0; k < size; ++k)
    {
        // Size 2 and value 0x1234 under 'M' shift by 8, then 0, giving bytes 12 34; under 'I' the
        // shifts are 0, then 8, giving 34 12.
        const long shift = _order == 'I' ? 8 * k : 8 * (size - 1 - k);
        bytes[k] = static_cast<unsigned char>(v >> shift);
    }
    if (_file != nullptr)
    {
        if (offset >= 0 && offset <= INT_MAX - size)
            _file->Write(reinterpret_cast<char const*>(bytes), int(size), int(offset));
        return;
    }
    if (offset < 0 || offset > int64_t(_length) - size)
        return;
    std::memcpy(_buffer + offset, bytes, size_t(size));
}

// Sign-extends, so a stored 0xFF returns -1, the same as a failed read. Get2 does likewise with
// 0xFFFF.
int TIFFBase::Get1(long offset)
{
    return static_cast<int8_t>(Get(offset, 1));
}

int TIFFBase::Get2(long offset)
{
    return static_cast<int16_t>(Get(offset, 2));
}

int TIFFBase::Get4(long offset)
{
    return Get(offset, 4);
}

void TIFFBase::Set1(long offset, long value)
{
    Set(offset, 1, value);
}

void TIFFBase::Set2(long offset, long value)
{
    Set(offset, 2, value);
}

void TIFFBase::Set4(long offset, long value)
{
    Set(offset, 4, value);
}

// ---- Entry ---------------------------------------------------------------------------------------

Entry::Entry() : _base(nullptr), _position(0), _tag(0), _type(0), _count(0), _value(0)
{
}

Entry::~Entry() = default;

// Record layout: tag at +0, type at +2, count at +4, value or offset at +8. A failed 2-byte read
// becomes 0xFFFF in the casts, which is why that tag and type are refused. The value isn't tested,
// since -1 may be real data. The fields stay filled in even when the result is false.
bool Entry::Init(TIFFBase* base, long position)
{
    _base = base;
    if (base == nullptr || position < 0 || position > INT32_MAX)
        return false;
    _position = int32_t(position);
    _tag = uint16_t(base->Get(position, 2));
    _type = uint16_t(base->Get(position + 2, 2));
    _count = base->Get(position + 4, 4);
    _value = base->Get(position + 8, 4);
    return _tag != 0xFFFF && _type != 0xFFFF && _count != -1 && _type >= 1 && _type <= 12;
}

// Sets the fields in memory without checking them; the base sees nothing until Save.
void Entry::Define(TIFFBase* base, long position, uint16_t tag, uint16_t type, int count, int value)
{
    _base = base;
    _position = int32_t(position);
    _tag = tag;
    _type = type;
    _count = count;
    _value = value;
}

// Gives 0 for an unknown type, which Entry::Get and Entry::Set then refuse as a size.
int Entry::SizeOfType(int type)
{
    switch (type)
    {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

// Needs a non-null _base. Inline data sits in the value field, so an entry at 100 has it at 108.
// Under ref_auto two 16-bit values (4 bytes) are inline, while three (6 bytes) are found through
// the stored offset.
int64_t Entry::Location(entry_ref ref, int64_t bytes) const
{
    // Offsets are stored unsigned; the origin turns a file offset into a buffer index.
    const int64_t out = int64_t(uint32_t(_value)) - _base->Origin();
    switch (ref)
    {
    case ref_inline:
        return int64_t(_position) + 8;
    case ref_offset:
        return out;
    case ref_auto:
        return bytes <= 4 ? int64_t(_position) + 8 : out;
    default:
        return -1;
    }
}

// Size 0 stands for the type's own size and count 0 for the entry's count. Count only helps choose
// between inline and offset placement; index is not checked against it. For an 8-byte type at 200,
// index 3 reads 200 + 12 = 212, the second pair's denominator.
int Entry::Get(int index, entry_ref ref, int size, int count)
{
    if (_base == nullptr || _type == 0 || _type > 12)
        return -1;
    if (size == 0)
        size = SizeOfType(_type);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return -1;
    if (count == 0)
        count = _count;
    if (count < 0)
        return -1;
    const int64_t location = Location(ref, int64_t(size) * count);
    if (location < 0)
        return -1;
    // 8-byte types are read as 32-bit halves: numerator, denominator, ...
    const int64_t at = size == 8 ? location + 4 * int64_t(index) : location + int64_t(index) * size;
    const int width = size == 8 ? 4 : size;
    // Keeps the conversion to long exact where long has 32 bits.
    if (at < 0 || at > LONG_MAX - width)
        return -1;
    return _base->Get(long(at), width);
}

// Locates the element as Get does, but writes to the base and not to _value.
void Entry::Set(int value, int index, entry_ref ref, int size, int count)
{
    if (_base == nullptr || _type == 0 || _type > 12)
        return;
    if (size == 0)
        size = SizeOfType(_type);
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return;
    if (count == 0)
        count = _count;
    if (count < 0)
        return;
    const int64_t location = Location(ref, int64_t(size) * count);
    if (location < 0)
        return;
    const int64_t at = size == 8 ? location + 4 * int64_t(index) : location + int64_t(index) * size;
    const int width = size == 8 ? 4 : size;
    // Inline data stays inside the value field: the bytes behind it are the next entry.
    if (location == int64_t(_position) + 8 && (at < location || at + width > location + 4))
        return;
    if (at < 0)
        return;
    _base->Set(long(at), width, value);
}

// Reads the value field from the base in storage order, so byte i does not depend on the byte
// order, as a shift of _value would. The result is signed, and -1 also marks a bad index.
int Entry::Byte(int i)
{
    if (_base == nullptr || i < 0 || i > 3)
        return -1;
    return _base->Get1(long(_position) + 8 + i);
}

int Entry::Word(int i)
{
    if (_base == nullptr || i < 0 || i > 1)
        return -1;
    return _base->Get2(long(_position) + 8 + 2 * i);
}

void Entry::SetByte(int value, int i)
{
    if (_base != nullptr && i >= 0 && i <= 3)
        _base->Set1(long(_position) + 8 + i, value);
}

void Entry::SetWord(int value, int i)
{
    if (_base != nullptr && i >= 0 && i <= 1)
        _base->Set2(long(_position) + 8 + 2 * i, value);
}

// Returns a new[] array that the caller must delete[]. It is terminated even if the stored text is
// not, and a count of 0 gives an empty string. Bytes that can't be read become 0xFF instead of
// failing the whole copy.
char* Entry::CopyString(entry_ref ref)
{
    if (_base == nullptr || (ref != ref_auto && ref != ref_inline && ref != ref_offset) || _count < 0)
        return nullptr;
    // A string longer than the whole source cannot be in it: memory stays proportional to the file.
    if (_count > _base->Extent())
        return nullptr;
    const int64_t location = Location(ref, _count);
    char* text = new char[size_t(_count) + 1];
    unsigned char* buffer = _base->Buffer();
    for (int64_t k = 0; k < _count; ++k)
    {
        const int64_t at = location + k;
        if (buffer != nullptr)
            text[k] = at >= 0 && at < _base->Length() ? char(buffer[at]) : char(0xFF);
        else
            text[k] = char(at >= 0 ? _base->Get(long(at), 1) : -1);
    }
    text[_count] = 0;
    return text;
}

// Returns 0 on success, and also for null or empty text, which changes nothing; -1 means it could
// not be placed. The count includes the terminator: "abc" takes 4 bytes and fits inline, "abcd"
// takes 5 and under ref_auto goes to the offset already stored in the entry. No room is allocated
// for it.
int Entry::SaveString(char const* text, entry_ref ref)
{
    if (text == nullptr || text[0] == 0)
        return 0;
    if (_base == nullptr)
        return -1;
    const size_t length = std::strlen(text) + 1;
    if (length > size_t(INT32_MAX))
        return -1;
    const int64_t count = int64_t(length);
    int64_t location;
    switch (ref)
    {
    case ref_inline:
        if (count > 4)
            return -1;
        location = int64_t(_position) + 8;
        break;
    case ref_offset:
    case ref_auto:
        location = Location(ref, count);
        break;
    default:
        return -1;
    }
    // The whole string or nothing.
    if (location < 0 || (_base->Buffer() != nullptr && location + count > _base->Length()))
        return -1;
    _type = 2;
    _count = int32_t(count);
    for (int64_t k = 0; k < count; ++k)
        _base->Set1(long(location + k), static_cast<unsigned char>(text[k]));
    // Save writes _value over the inline bytes, so it is reread here; otherwise a later Save would
    // put the old contents back.
    if (location == int64_t(_position) + 8)
        _value = _base->Get(long(_position) + 8, 4);
    return 0;
}

// The value goes out as one 32-bit number in the order Init read it, so inline bytes survive a
// load and save unchanged.
void Entry::Save()
{
    if (_base == nullptr)
        return;
    _base->Set2(_position, _tag);
    _base->Set2(long(_position) + 2, _type);
    _base->Set4(long(_position) + 4, _count);
    _base->Set4(long(_position) + 8, _value);
}

void Entry::Print() const
{
    std::printf("%08X: tag %04X type %04X count %04X %04X value %04X %04X\n", uint32_t(_position), _tag,
                _type, uint32_t(_count) >> 16, uint32_t(_count) & 0xFFFF, uint32_t(_value) >> 16,
                uint32_t(_value) & 0xFFFF);
}

// ---- IFD -----------------------------------------------------------------------------------------

IFD::IFD() : _base(nullptr), _position(0), _next(0)
{
}

IFD::~IFD() = default;

// A table at 8 with two entries has records at 10 and 22 and its next link at 34. A count that
// can't be read arrives as -1 and is refused with the other negative ones. Every call first
// discards the old entries, so pointers to them must not be kept.
bool IFD::Init(TIFFBase* base, int position)
{
    _entries.Clear();
    _base = base;
    _position = position;
    _next = -1;
    if (base == nullptr)
        return false;
    const int count = base->Get2(position);
    if (count < 0 || count > kMaxEntries)
        return false;
    for (int i = 0; i < count; ++i)
    {
        const int64_t at = int64_t(position) + 2 + 12 * int64_t(i);
        Entry* entry = _entries.New();
        if (at > INT32_MAX || !entry->Init(base, long(at)))
        {
            // Only the failed entry is dropped; those read before it stay in the list although the
            // result is false.
            _entries.Del(entry);
            return false;
        }
    }
    // An unreadable link leaves _next at -1, and Init still succeeds.
    _next = base->Get4(long(position) + 2 + 12 * long(count));
    return true;
}

// Linear search in which the first of several equal tags wins. Both sides are compared as
// uint16_t, so tags above 0x7FFF match although they arrive as negative shorts.
Entry* IFD::EntryWithTag(short tag) const
{
    for (int i = 0; i < _entries.Count(); ++i)
    {
        Entry* entry = _entries.At(i);
        if (entry->Tag() == uint16_t(tag))
            return entry;
    }
    return nullptr;
}

// A missing tag gives -1, which a field holding -1 gives too; use EntryWithTag to tell them apart.
int IFD::TagValue(short tag) const
{
    Entry* entry = EntryWithTag(tag);
    return entry != nullptr ? entry->Value() : -1;
}

// Does nothing if the tag is absent; NewEntry is the method that adds one.
void IFD::SetTagValue(int value, short tag)
{
    if (Entry* entry = EntryWithTag(tag))
        entry->SetValue(value);
}

int IFD::CountField(short tag) const
{
    Entry* entry = EntryWithTag(tag);
    return entry != nullptr ? entry->Count() : -1;
}

int IFD::Get(short tag, int index, entry_ref ref, int size, int count)
{
    Entry* entry = EntryWithTag(tag);
    return entry != nullptr ? entry->Get(index, ref, size, count) : -1;
}

void IFD::Set(int value, short tag, int index, entry_ref ref, int size, int count)
{
    if (Entry* entry = EntryWithTag(tag))
        entry->Set(value, index, ref, size, count);
}

int IFD::Byte(short tag, int i)
{
    Entry* entry = EntryWithTag(tag);
    return entry != nullptr ? entry->Byte(i) : -1;
}

int IFD::Word(short tag, int i)
{
    Entry* entry = EntryWithTag(tag);
    return entry != nullptr ? entry->Word(i) : -1;
}

void IFD::SetByte(int value, short tag, int i)
{
    if (Entry* entry = EntryWithTag(tag))
        entry->SetByte(value, i);
}

void IFD::SetWord(int value, short tag, int i)
{
    if (Entry* entry = EntryWithTag(tag))
        entry->SetWord(value, i);
}

char* IFD::CopyString(short tag, entry_ref ref)
{
    Entry* entry = EntryWithTag(tag);
    return entry != nullptr ? entry->CopyString(ref) : nullptr;
}

// A missing tag yields 0, the same result as a completed save.
int IFD::SaveString(char const* text, short tag, entry_ref ref)
{
    Entry* entry = EntryWithTag(tag);
    return entry != nullptr ? entry->SaveString(text, ref) : 0;
}

// Redefines an entry that already has this tag in its old slot, else appends one; new tags are not
// sorted in. Returns null once kMaxEntries is reached. The position follows from the slot: index 2
// in a table at 8 lies at 8 + 2 + 24 = 34.
Entry* IFD::NewEntry(short tag, long type, int count, long value)
{
    int index = -1;
    for (int i = 0; i < _entries.Count(); ++i)
    {
        if (_entries.At(i)->Tag() == uint16_t(tag))
        {
            index = i;
            break;
        }
    }
    if (index < 0)
    {
        if (_entries.Count() >= kMaxEntries)
            return nullptr;
        _entries.New();
        index = _entries.Count() - 1;
    }
    Entry* entry = _entries.At(index);
    entry->Define(_base, long(_position) + 2 + 12 * long(index), uint16_t(tag), uint16_t(type), count,
                  int(value));
    return entry;
}

// Removes the first match only. In a table at 8, deleting index 1 moves the record at 34 up to 22.
bool IFD::DelEntry(short tag)
{
    for (int i = 0; i < _entries.Count(); ++i)
    {
        if (_entries.At(i)->Tag() == uint16_t(tag))
        {
            _entries.Del(i);
            // Later records move up so that Save writes one contiguous table.
            for (int k = i; k < _entries.Count(); ++k)
                _entries.At(k)->Move(long(_position) + 2 + 12 * long(k));
            return true;
        }
    }
    return false;
}

// Relies on NewEntry and DelEntry keeping positions consecutive. The next link follows the last
// record, so its place depends on the count: in a table at 8 it moves from 46 to 34 when three
// entries become two.
void IFD::Save()
{
    if (_base == nullptr)
        return;
    const int count = _entries.Count();
    _base->Set2(_position, count);
    for (int i = 0; i < count; ++i)
        _entries.At(i)->Save();
    _base->Set4(long(_position) + 2 + 12 * long(count), _next);
}

void IFD::Print() const
{
    std::printf("IFD %08X: %d entries, next %08X\n", uint32_t(_position), _entries.Count(), uint32_t(_next));
    for (int i = 0; i < _entries.Count(); ++i)
        _entries.At(i)->Print();
}

// ---- TIFF ----------------------------------------------------------------------------------------

TIFF::TIFF() : _base(nullptr), _first(nullptr), _second(nullptr)
{
}

// Owns the two directories but not _base.
TIFF::~TIFF()
{
    delete _first;
    delete _second;
}

// Succeeds only if the mark 42 is at offset 2 and both directories parse, the first from the
// offset at 4 and the second from the first's next link. Calling it again deletes the earlier
// directories.
bool TIFF::Init(TIFFBase* base)
{
    delete _first;
    delete _second;
    _first = nullptr;
    _second = nullptr;
    _base = base;
    if (base == nullptr || base->Get2(2) != 42)
        return false;
    // Held locally until both parse, so a failure frees them and leaves _first and _second null.
    auto first = std::make_unique<IFD>();
    auto second = std::make_unique<IFD>();
    if (!first->Init(base, base->Get4(4)) || !second->Init(base, first->Next()))
        return false;
    _first = first.release();
    _second = second.release();
    return true;
}

// ---- File ----------------------------------------------------------------------------------------

File::File() : _stream(nullptr), _path(nullptr), _lastError(0)
{
}

File::~File()
{
    Close();
}

// Refuses a second open without a Close between. _lastError 0 marks that refusal or a null path,
// while a failed fopen leaves its errno. Write mode "wb" empties an existing file and can't be
// read from.
bool File::Open(char const* path, bool write)
{
    if (_stream != nullptr || path == nullptr)
    {
        _lastError = 0;
        return false;
    }
    _stream = std::fopen(path, write ? "wb" : "rb");
    if (_stream == nullptr)
    {
        _lastError = errno;
        return false;
    }
    const size_t length = std::strlen(path);
    _path = new char[length + 1];
    std::memcpy(_path, path, length + 1);
    _lastError = 0;
    return true;
}

// Resets both members, so it may be called repeatedly, as when the destructor follows an explicit
// Close.
bool File::Close()
{
    delete[] _path;
    _path = nullptr;
    if (_stream != nullptr)
        std::fclose(_stream);
    _stream = nullptr;
    return true;
}

namespace
{
// Seeks to offset and moves length bytes with fread or fwrite; the failure's errno goes to lastError.
template <typename Data, typename Move>
bool SeekAndMove(std::FILE* stream, Data data, int length, int offset, int& lastError, Move move)
{
    if (stream == nullptr)
    {
        lastError = 0;
        return false;
    }
    if (length < 0 || offset < 0)
    {
        lastError = EINVAL;
        return false;
    }
    // Cleared because reaching the end of the file sets no errno: a short read then reports false
    // with 0 instead of a stale code.
    errno = 0;
    if (fseeko(stream, offset, SEEK_SET) != 0 || move(data, 1, size_t(length), stream) != size_t(length))
    {
        lastError = errno;
        return false;
    }
    return true;
}
} // namespace

// All or nothing in its result, but data may be partly filled when it returns false.
bool File::Read(char* data, int length, int offset)
{
    return SeekAndMove(_stream, data, length, offset, _lastError,
                       [](char* d, size_t size, size_t n, std::FILE* f)
                       { return std::fread(d, size, n, f); });
}

bool File::Write(char const* data, int length, int offset)
{
    return SeekAndMove(_stream, data, length, offset, _lastError,
                       [](char const* d, size_t size, size_t n, std::FILE* f)
                       { return std::fwrite(d, size, n, f); });
}

// Leaves the stream at its end, which does no harm because each Read and Write seeks first.
long File::Length()
{
    if (_stream == nullptr || fseeko(_stream, 0, SEEK_END) != 0)
        return -1;
    return long(ftello(_stream));
}

} // namespace vendor_transferred
