// The tag-tree reader on arbitrary bytes: the first byte chooses the maker-note hint, the rest is
// the file. Besides not crashing: a tree never holds more value bytes than in proportion to the
// file, whatever was read is written and read back with the same top-level IFDs, the texts and
// lookups run on it, and the in-place editors never change the size of the file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "XpMemoryFile.h"
#include "XpStringsManager.h"
#include "XpTiffTagManager.h"

namespace
{

// Feeds arbitrary bytes to the tag-tree reader and turns a broken rule into a trap, which the
// fuzzer reports as a crash. The first byte picks the hint; a tree that loads is then measured by
// ValueBytes, queried by Texts, cloned, stored and loaded again. Edits runs whether or not the
// load worked. ValueBytes adds up raw sizes recursively through nested IFDs and renders each value
// as text on the way.
unsigned long long ValueBytes(const XpTiffTagIFD* ifd)
{
    unsigned long long n = 0;
    for (unsigned long i = 0; i < ifd->GetTagDataCount(); ++i)
    {
        const XpTiffTagDataBase* data = ifd->GetTagData(i);
        n += data->GetRawDataSize();
        (void)data->ToString(0);
        // This type test is what makes the static_cast below valid. The tag's own raw bytes are
        // already in n; the IFDs under it come on top.
        if (data->GetType() == xpTiffFieldIfdEntry)
        {
            const auto* pointer = static_cast<const XpTiffTagDataIFD*>(data);
            for (unsigned long k = 0; k < pointer->GetIFDCount(); ++k)
            {
                n += ValueBytes(pointer->GetIFD(k));
            }
        }
    }
    return n;
}

void Texts(const XpTiffTagManager& tags)
{
    // Static, so both are built on the first call and shared by later inputs.
    static const XpStringsManagerList strings;
    static const XpStringsManager lensTable;
    const XpTiffTagIFD* ifd0 = tags.GetNthIFD(0);
    const XpTiffTagIFD* exif = tags.GetExifIFD();
    const XpTiffTagIFD* note = tags.GetMakerNoteIFD();
    for (unsigned short tag : {271, 274, 306})
    {
        (void)tags.TiffToString(tag, ifd0, strings);
    }
    std::vector<XpStringT<char>> texts;
    for (unsigned short tag : {33434, 33437, 37378, 37380, 37385, 37386, 41989, 36867, 40961, 1})
    {
        tags.ExifToStrings(tag, exif, strings, texts);
    }
    for (unsigned short tag : {260, 258, 274, 277, 8196, 8200, 45089, 45090, 45091, 45094, 45095})
    {
        (void)tags.MakerNoteToString(tag, note, strings, lensTable);
    }
    double fnumber = 0;
    (void)tags.GetFNumber(fnumber);
    (void)tags.ToDouble(282);
    std::uint64_t id[2];
    (void)tags.GetImageUniqueID(id);
    (void)tags.GetPicturemood();
    (void)tags.GetTavuProMode();
    (void)tags.IsMultiFramePhoto();
    (void)tags.GetKXFCompression();
    bool matches = false;
    (void)tags.ExistsFaceInfo(&matches);
    XpGlobalPosition position;
    (void)tags.GetGlobalPosition(position);
    (void)tags.GetKMMakerNoteIFD();
    (void)tags.GetApplicationIFD();
    (void)tags.GetNthPicVersionIFD(0);
    (void)tags.GetCurrentPicVersionIndex();
    (void)tags.GetNumPictureVersions();
    // The calls above are handed ifd0 as it is, but here it is dereferenced, so null is ruled out
    // first.
    if (ifd0 != nullptr)
    {
        ifd0->Dump();
        XpGPSInfo info;
        ifd0->GetGpsInfo(info);
    }
}

void Edits(const std::uint8_t* data, std::size_t size)
{
    // The editors change bytes in place and libFuzzer forbids changing its input, so they work on
    // a copy.
    std::vector<std::uint8_t> copy(data, data + size);
    XpMemoryFile file(copy.data(), static_cast<long long>(size), false);
    const long long before = file.GetSize();
    unsigned long value = 0;
    const XpDateTime date(2021, 3, 4, 5, 6, 7);
    bool matches = false;
    // All the edits act on the one file, so each sees the bytes left by those before it. No result
    // is checked: only the size counts.
    XpTiffTagManager::RotateIFDs(file, 0, xpRotateRight, false);
    XpTiffTagManager::SetDateTime(file, 0, date, false);
    XpTiffTagManager::SetDateTimeOriginal(file, 0, date);
    // What this call leaves in value, or the initial 0, is passed on to the next one.
    XpTiffTagManager::AccessRating(file, 0, false, &value, false);
    XpTiffTagManager::AccessRating(file, 0, true, &value, true);
    XpTiffTagManager::AccessCurrentVersionIndex(file, 0, false, &value);
    XpTiffTagManager::SetJpegInterchangeFrmat(file, 0, 1, 2);
    XpTiffTagManager::SetScreennailInfoOffset(file, 0, 3, 4);
    XpTiffTagManager::SetExifColorSpace(file, 0, 1);
    XpTiffTagManager::ExistsFaceInfoInFile(file, 0, matches);
    XpTiffTagManager::DeleteGpsIfd(file, 0);
    if (file.GetSize() != before)
    {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no hint to read, and --size would wrap round to a huge length.
    if (size < 1)
    {
        return 0;
    }
    // The remainder keeps the hint within 0 to 2: a byte of 7 gives 1.
    const auto hint = static_cast<XpTiffTagManager::MakerNoteHint>(data[0] % 3);
    ++data, --size;
    // A borrowed buffer: the reader never writes.
    XpMemoryFile file(const_cast<std::uint8_t*>(data), static_cast<long long>(size), false);
    XpTiffTagManager tags;
    if (tags.Load(file, hint))
    {
        unsigned long long held = 0;
        for (unsigned long n = 0; n < tags.GetIFDCount(); ++n)
        {
            held += ValueBytes(tags.GetNthIFD(n));
        }
        // size no longer counts the hint byte: an input of 101 bytes leaves 100, so up to 4496
        // value bytes pass.
        if (held > 4 * size + 4096)
        {
            __builtin_trap();
        }
        Texts(tags);
        std::unique_ptr<XpTiffTagManager> copy(tags.Clone());
        XpMemoryFile stored;
        tags.Store(stored);
        // The reload has to start at the first stored byte.
        stored.Seek(0, XpAbstractFile::seekBegin);
        XpTiffTagManager again;
        // The same hint is used again, so that both loads read under the same conditions.
        if (!again.Load(stored, hint) || again.GetIFDCount() != tags.GetIFDCount())
        {
            __builtin_trap();
        }
    }
    Edits(data, size);
    return 0;
}
