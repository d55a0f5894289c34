// The information panel's texts for one file.

#include "XpTiffTagStringsFacade.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "XpFormatChecker.h"
#include "XpIccProfile.h"
#include "XpImageIo.h"
#include "XpPathUtil.h"
#include "XpStringsManager.h"
#include "XpTiffTagManager.h"

namespace
{

// Maker note.
constexpr unsigned short kNoteQuality = 258;
constexpr unsigned short kNoteExposureBias = 260;
constexpr unsigned short kNoteWhiteBalanceAdjust = 274;
constexpr unsigned short kNoteWhiteBalance = 277;
constexpr unsigned short kNoteContrast = 8196;
constexpr unsigned short kNoteSaturation = 8197;
constexpr unsigned short kNoteSharpness = 8198;
constexpr unsigned short kNoteHue = 8199;
constexpr unsigned short kNote8200 = 8200;
constexpr unsigned short kNote8201 = 8201;
// Read byte by byte in GetFileTypeString: index 0 is the major number, index 1 the minor.
constexpr unsigned short kNoteFormatVersion = 0xB000;
constexpr unsigned short kNoteColorModeName = 0xB020;
constexpr unsigned short kNoteColorTemperature = 0xB021;
constexpr unsigned short kNoteColorCompensation = 0xB022;
constexpr unsigned short kNote45091 = 0xB023;
constexpr unsigned short kNote45092 = 0xB024;
constexpr unsigned short kNote45093 = 0xB025;
constexpr unsigned short kNoteStabiliser = 0xB026;
constexpr unsigned short kNoteLens = 0xB027;
constexpr unsigned short kNoteColorMode = 0xB029;
// Holds two values with the height first; see GetImageSize.
constexpr unsigned short kNoteImageSize = 0xB02B;

// GetKXFCompression of the raw data.
constexpr unsigned long kRawUncompressed = 0;
// GetFileTypeString treats a compression that is neither of these two values as a third kind with
// its own text, so a new value needs no constant unless it needs a different text.
constexpr unsigned long kRawCompressedPacked = 3;

// The fallback picture mode. It is still looked up in the string table, so a maker note without a
// usable colour mode shows the text of mode 6 rather than being skipped.
constexpr long kColorModeNone = 6;

// Tests only the low 16 bits of the type, with both ends of the range included: low halves 0x0100
// and 0x02FF pass, 0x0300 does not, whatever the high half holds.
bool IsJpegOrTiffFamily(XpFileType type)
{
    const std::uint32_t low = static_cast<std::uint32_t>(type) & 0xFFFF;
    return low >= 0x100 && low <= 0x2FF;
}

bool IsRaw(XpFileType type)
{
    return xpFileTypeGroupOf(type) == xpFileTypeGroupRaw;
}

// Zero gives the text "0", not an empty text. GetImageSize relies on empty meaning "not found", so
// call this only with a value that was really obtained. The format expects a long, which is why
// unsigned values are cast before they get here.
XpStringT<char> Number(long value)
{
    XpStringT<char> text;
    text.Format("%ld", value);
    return text;
}

// The first value of a SHORT or LONG entry; a TIFF may store its dimensions either way.
bool ShortOrLong(const XpTiffTagIFD* ifd, unsigned short tag, unsigned long& value)
{
    const XpTiffTagDataBase* data = ifd->FindTagData(tag, false);
    // An entry can exist with no values, so the count is checked before element 0 is read.
    if (data == nullptr || data->GetCount() == 0)
    {
        return false;
    }
    // The stored field type decides which template instance the entry is cast to. The cast itself
    // checks nothing, so this test has to come first.
    if (data->GetType() == xpTiffFieldShort)
    {
        value = static_cast<const XpTiffTagData<XpTiffTagTypeShort>*>(data)->GetData(0);
        return true;
    }
    if (data->GetType() == xpTiffFieldLong)
    {
        value = static_cast<const XpTiffTagData<XpTiffTagTypeLong>*>(data)->GetData(0);
        return true;
    }
    // With any other field type value keeps what the caller put there, as it does when the tag is
    // missing. Callers therefore have to initialise it.
    return false;
}

// The format text of the string table filled with numbers for its "%d" conversions. The text is
// never handed to printf: a translation with another conversion cannot read arguments that are
// not there; such conversions, and "%d" beyond the numbers given, stay as they are.
XpStringT<char> FillNumbers(const XpStringT<char>& format, long first, long second)
{
    const long numbers[2] = {first, second};
    std::size_t used = 0;
    std::string out;
    const char* p = format.GetBuffer();
    while (*p != '\0')
    {
        // The escaped percent sign is tested first and both characters are consumed, so "%%d"
        // comes out as the literal "%d" and uses up no number.
        if (p[0] == '%' && p[1] == '%')
        {
            out += '%';
            p += 2;
        }
        else if (p[0] == '%' && p[1] == 'd' && used < 2)
        {
            // Numbers are taken in order: "v%d.%d" with 2 and 1 gives "v2.1". The used < 2
            // condition above keeps the index inside the array, so a third "%d" is copied as text.
            out += std::to_string(numbers[used++]);
            p += 2;
        }
        else
        {
            // Copies one character, including a percent sign that starts no known conversion. A
            // lone "%" at the end is harmless: p[1] is then the terminator, which matches neither
            // test above, and the loop stops after copying the sign.
            out += *p++;
        }
    }
    return XpStringT<char>(out.c_str());
}

// The picture-mode numbers behind the maker note's colour-mode values.
long ColorModeOfNoteValue(std::uint32_t value)
{
    // The mapping is irregular and has gaps, so it can't be replaced by arithmetic: 6 gives 16, 7
    // gives 5, and 8 to 11 fall through to the default. The results are the keys used under
    // "ColorMode" in the string table.
    switch (value)
    {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 8;
    case 3:
        return 9;
    case 4:
        return 13;
    case 5:
        return 14;
    case 6:
        return 16;
    case 7:
        return 5;
    case 12:
        return 7;
    case 13:
        return 10;
    case 14:
        return 11;
    case 15:
        return 12;
    case 16:
        return 15;
    case 17:
        return 17;
    default:
        return kColorModeNone;
    }
}

// Raw files of early models carry no size in the maker note.
struct ModelSize
{
    const char* model;
    long width;
    long height;
};

// The last resort of GetImageSize. The whole model name has to match, ignoring case, so a variant
// with a suffix needs its own row.
constexpr ModelSize kModelSizes[] = {
    {"VX-C1", 3264, 2448},
    {"VX-C2", 3072, 2304},
    {"VX-C3", 3888, 2592},
    {"VL-D1", 3872, 2592},
};

} // namespace

// Only stores its arguments. The file type is worked out and the tags are read when GetTagData is
// called.
XpTiffTagStringsFacade::XpTiffTagStringsFacade(const XpStringT<char>& path,
                                               XpSharedPtr<XpTiffTagManager>& tags,
                                               XpStringsManagerList& strings, XpStringsManager& lensTable,
                                               bool wideGamut)
    : m_path(path), m_tagManager(tags), m_strings(strings), m_lensTable(lensTable), m_wideGamut(wideGamut)
{
}

XpTiffTagStringsFacade::~XpTiffTagStringsFacade() = default;

XpStringT<char> XpTiffTagStringsFacade::text(const char* key) const
{
    return m_strings.FindString(key);
}

// Appends one label and value pair per panel row to pairs, in display order, without clearing what
// the vector already holds. The result is 0 on every path, so missing data shows up as blank
// values or omitted rows and not as an error code.
long XpTiffTagStringsFacade::GetTagData(std::vector<TagDataPair>& pairs) const
{
    const XpTiffTagManager* tags = m_tagManager.get();
    // Without a tag manager all three directories are null. The rows are still built, because the
    // text helpers below test the manager and the value rules test the directories they read
    // directly.
    const XpTiffTagIFD* ifd0 = tags != nullptr ? tags->GetNthIFD(0) : nullptr;
    const XpTiffTagIFD* exif = tags != nullptr ? tags->GetExifIFD() : nullptr;
    const XpTiffTagIFD* note = tags != nullptr ? tags->GetMakerNoteIFD() : nullptr;
    const XpFileType type = GetFileType(m_path);

    // The number is a key in the string table, not a position: 37 looks up "InformationPanel/37"
    // for the label. The position of a row comes from the order of the calls below, so moving a
    // call moves the row. A row added here stays even when its value is empty.
    auto add = [&](int number, const XpStringT<char>& value)
    {
        XpStringT<char> key;
        key.Format("InformationPanel/%d", number);
        pairs.emplace_back(text(key), value);
    };
    // For rows that should disappear, label included, when the file has nothing to show.
    auto addUnlessEmpty = [&](int number, const XpStringT<char>& value)
    {
        if (!value.IsEmpty())
        {
            add(number, value);
        }
    };

    XpStringT<char> width;
    XpStringT<char> height;
    // Either text may stay empty, in which case rows 4 and 5 appear with a blank value.
    GetImageSize(type, ifd0, note, width, height);

    add(0, XpPathUtil::GetFileFullName(m_path));
    add(1, GetFileTypeString(type, ifd0, note));
    add(2, ExifToString(XpTiffTagManager::tagDateTimeOriginal, exif));
    add(3, TiffToString(XpTiffTagManager::tagDateTime, ifd0));
    add(4, width);
    add(5, height);
    add(6, TiffToString(XpTiffTagManager::tagOrientation, ifd0));
    add(7, TiffToString(XpTiffTagManager::tagMake, ifd0));
    add(8, TiffToString(XpTiffTagManager::tagModel, ifd0));
    add(37, MakerNoteToString(kNoteLens, note));
    add(9, ExifToString(XpTiffTagManager::tagMaxAperture, exif));
    add(10, ExifToString(XpTiffTagManager::tagFocalLength, exif));
    addUnlessEmpty(50, ExifToString(XpTiffTagManager::tagFocalLength35mm, exif));
    add(11, ExifToString(XpTiffTagManager::tagShutterSpeedValue, exif));
    add(12, ExifToString(XpTiffTagManager::tagFNumber, exif));
    add(13, ExifToString(XpTiffTagManager::tagExposureBias, exif));
    add(52, MakerNoteToString(kNoteExposureBias, note));
    add(14, ExifToString(XpTiffTagManager::tagExposureProgram, exif));
    add(15, ExifToString(XpTiffTagManager::tagMeteringMode, exif));
    add(16, ExifToString(XpTiffTagManager::tagIsoSpeed, exif));
    add(17, GetWhiteBalanceString(exif, note));

    std::vector<XpStringT<char>> flash;
    ExifToStrings(XpTiffTagManager::tagFlash, exif, flash);
    // The flash tag fills three rows, 19 to 21, and its texts are used only as a full set. With
    // any other count, including none when there is no manager, all three rows are blank; this
    // also keeps flash[k] within bounds.
    const bool flashComplete = flash.size() == 3;
    for (int k = 0; k < 3; ++k)
    {
        add(19 + k, flashComplete ? flash[k] : XpStringT<char>());
    }

    add(22, GetSaturationString(exif, note));
    add(23, GetContrastString(exif, note));
    add(24, GetSharpnessString(exif, note));
    addUnlessEmpty(54, MakerNoteToString(kNoteHue, note));
    add(25, GetColorSpaceString(type, exif));
    add(48, GetPicturemoodString(type, note));
    add(47, MakerNoteToString(kNote45091, note));
    add(34, MakerNoteToString(kNote45092, note));
    add(35, MakerNoteToString(kNoteColorTemperature, note));
    add(36, MakerNoteToString(kNoteColorCompensation, note));
    add(39, MakerNoteToString(kNote45093, note));
    add(56, MakerNoteToString(kNote8201, note));
    add(55, MakerNoteToString(kNote8200, note));
    add(38, MakerNoteToString(kNoteStabiliser, note));
    addUnlessEmpty(53, GetImageQualityString(type, note));
    return 0;
}

// ---- The tag manager's texts ---------------------------------------------------------------------

XpStringT<char> XpTiffTagStringsFacade::TiffToString(unsigned short tag, const XpTiffTagIFD* ifd) const
{
    // This and the three helpers that follow are where a missing tag manager is absorbed, so
    // callers need not test for it. The directory is passed on as it is, null included.
    return m_tagManager ? m_tagManager->TiffToString(tag, ifd, m_strings) : XpStringT<char>();
}

XpStringT<char> XpTiffTagStringsFacade::ExifToString(unsigned short tag, const XpTiffTagIFD* ifd) const
{
    return m_tagManager ? m_tagManager->ExifToString(tag, ifd, m_strings) : XpStringT<char>();
}

void XpTiffTagStringsFacade::ExifToStrings(unsigned short tag, const XpTiffTagIFD* ifd,
                                           std::vector<XpStringT<char>>& texts) const
{
    // Without a manager texts is left untouched, so the caller should pass an empty vector.
    if (m_tagManager)
    {
        m_tagManager->ExifToStrings(tag, ifd, m_strings, texts);
    }
}

XpStringT<char> XpTiffTagStringsFacade::MakerNoteToString(unsigned short tag, const XpTiffTagIFD* ifd) const
{
    // Unlike the other helpers this one also passes the lens table along with the string table.
    return m_tagManager ? m_tagManager->MakerNoteToString(tag, ifd, m_strings, m_lensTable)
                        : XpStringT<char>();
}

// ---- Value rules ---------------------------------------------------------------------------------

XpStringT<char> XpTiffTagStringsFacade::GetFileTypeString(XpFileType type, const XpTiffTagIFD* ifd0,
                                                          const XpTiffTagIFD* makerNote) const
{
    // JPEG and TIFF are decided by the detected type, whatever the file is called. From here on
    // the name's extension decides, and it is compared with its leading dot and without regard to
    // case.
    if (xpFileTypeGroupOf(type) == xpFileTypeGroupJpeg)
    {
        return text("Strings/FileFilter/Jpeg/Type");
    }
    if (xpFileTypeGroupOf(type) == xpFileTypeGroupTiff)
    {
        return text("Strings/FileFilter/Tiff/Type");
    }
    const XpStringT<char> extension = XpPathUtil::GetFileExt(m_path);
    if (extension.CompareNoCase(".KXF") == 0)
    {
        return text("Strings/FileFilter/Kxf/Type");
    }
    if (extension.CompareNoCase(".KX2") == 0)
    {
        return text("Strings/FileFilter/Kx2/Type");
    }
    // Other extensions have no text. The first directory is required because the software string
    // is read from it next.
    if (extension.CompareNoCase(".ZRW") != 0 || ifd0 == nullptr)
    {
        return XpStringT<char>();
    }
    // The first model's files predate the format versions.
    static constexpr char kFirstModelSoftware[] = "VL-D1 v";
    // Compares a prefix; the - 1 leaves out the terminator, so seven characters count. "VL-D1
    // v1.00" matches, while "VL-D10 v1.00" differs at the sixth character. This has to run before
    // the version check below, which would return an empty text for a file without a format
    // version.
    if (std::strncmp(ifd0->FindAsciiA(XpTiffTagManager::tagSoftware, false), kFirstModelSoftware,
                     sizeof kFirstModelSoftware - 1) == 0)
    {
        return text("Strings/FileFilter/Zrw/Type");
    }
    // Without a manager the file is treated as uncompressed.
    const unsigned long compression = m_tagManager ? m_tagManager->GetKXFCompression() : kRawUncompressed;
    const char* key = compression == kRawUncompressed       ? "Strings/FileFilter/ZrwX_Normal/Type"
                      : compression == kRawCompressedPacked ? "Strings/FileFilter/ZrwX/Type"
                                                            : "Strings/FileFilter/ZrwX_Comp/Type";
    // A missing maker note gives 0 for both numbers, which the next test turns into an empty text.
    const long major = makerNote != nullptr ? makerNote->FindByte(kNoteFormatVersion, false, 0) : 0;
    const long minor = makerNote != nullptr ? makerNote->FindByte(kNoteFormatVersion, false, 1) : 0;
    // Major 0 stands for "no version"; returning here also keeps major - 1 from going negative.
    if (major == 0)
    {
        return XpStringT<char>();
    }
    // The displayed major number is one lower than the stored one: stored bytes 3 and 1 fill the
    // text with 2 and 1.
    return FillNumbers(text(key), major - 1, minor);
}

// Writes width and height only when a source for them is found and otherwise leaves them alone, so
// the caller passes empty texts. The source depends on the type: the image reader for JPEG, the
// first directory for TIFF, and the maker note followed by the model table for raw files.
void XpTiffTagStringsFacade::GetImageSize(XpFileType type, const XpTiffTagIFD* ifd0,
                                          const XpTiffTagIFD* makerNote, XpStringT<char>& width,
                                          XpStringT<char>& height) const
{
    if (xpFileTypeGroupOf(type) == xpFileTypeGroupJpeg)
    {
        XpSharedPtr<XpImageIo> io = XpImageIoUtil::GetImageIoByType(type);
        XpSizeTemplate<long> size;
        // A result of 0 means success. On failure, or when no reader exists for the type, both
        // texts stay as they were.
        if (io && io->GetMainImageDimensionIgnoreOrientationTagByPathname(m_path, &size) == 0)
        {
            width = Number(size.w);
            height = Number(size.h);
        }
        return;
    }
    if (xpFileTypeGroupOf(type) == xpFileTypeGroupTiff)
    {
        if (ifd0 != nullptr)
        {
            unsigned long w = 0;
            unsigned long h = 0;
            // The results are not checked: w and h start at 0, so a TIFF with a first directory
            // but without a usable size tag shows "0" instead of a blank.
            ShortOrLong(ifd0, XpTiffTagManager::tagImageWidth, w);
            ShortOrLong(ifd0, XpTiffTagManager::tagImageLength, h);
            width = Number(static_cast<long>(w));
            height = Number(static_cast<long>(h));
        }
        return;
    }
    if (!IsRaw(type))
    {
        return;
    }
    const XpTiffTagDataBase* size =
        makerNote != nullptr ? makerNote->FindTagData(kNoteImageSize, false) : nullptr;
    // Exactly two values are required, since both indexes are read below. Anything else leaves the
    // texts empty and leads to the model table.
    if (size != nullptr && size->GetCount() == 2)
    {
        if (size->GetType() == xpTiffFieldLong)
        {
            const auto* values = static_cast<const XpTiffTagData<XpTiffTagTypeLong>*>(size);
            // Height comes first in this entry: the values 2592 and 3888 mean a height of 2592 and
            // a width of 3888. Swapping the indexes would turn the shown size on its side.
            height = Number(static_cast<long>(values->GetData(0)));
            width = Number(static_cast<long>(values->GetData(1)));
        }
        else if (size->GetType() == xpTiffFieldShort)
        {
            const auto* values = static_cast<const XpTiffTagData<XpTiffTagTypeShort>*>(size);
            height = Number(values->GetData(0));
            width = Number(values->GetData(1));
        }
    }
    // Reached with empty texts when the maker note entry is absent, has another count or has
    // another field type. The table can then be searched only if there is a first directory to
    // take the model name from.
    if ((!width.IsEmpty() && !height.IsEmpty()) || ifd0 == nullptr)
    {
        return;
    }
    const char* model = ifd0->FindAsciiA(XpTiffTagManager::tagModel, false);
    for (const ModelSize& known : kModelSizes)
    {
        if (::strcasecmp(model, known.model) == 0)
        {
            width = Number(known.width);
            height = Number(known.height);
            return;
        }
    }
}

XpStringT<char> XpTiffTagStringsFacade::GetImageQualityString(XpFileType type,
                                                              const XpTiffTagIFD* makerNote) const
{
    // Raw files get an empty text here, and GetTagData then leaves out row 53.
    return IsJpegOrTiffFamily(type) ? MakerNoteToString(kNoteQuality, makerNote) : XpStringT<char>();
}

// Tries the numeric colour mode first, for every file type, then the mode name for raw files only.
// If neither gives a result, the text of kColorModeNone is returned; the result is blank without a
// lookup only when there is no maker note.
XpStringT<char> XpTiffTagStringsFacade::GetPicturemoodString(XpFileType type,
                                                             const XpTiffTagIFD* makerNote) const
{
    if (makerNote == nullptr)
    {
        return XpStringT<char>();
    }
    long mode = kColorModeNone;
    const XpTiffTagDataBase* data = makerNote->FindTagData(kNoteColorMode, false);
    if (data != nullptr && data->GetType() == xpTiffFieldLong && data->GetCount() > 0)
    {
        // Example: a stored value of 1 becomes mode 4, and the text returned is the one for
        // "ColorMode" and "4". A numeric entry that maps to the default does not lead to the name
        // lookup.
        mode = ColorModeOfNoteValue(static_cast<const XpTiffTagData<XpTiffTagTypeLong>*>(data)->GetData(0));
    }
    else if (IsRaw(type))
    {
        // Uses the same mode numbers as ColorModeOfNoteValue, so "Vivid" and note value 1 both end
        // at mode 4. Keep the two in step when adding a mode.
        static constexpr struct
        {
            const char* prefix;
            long mode;
        } kNames[] = {{"Standard", 2}, {"Real", 3}, {"Vivid", 4}, {"Adobe", 5}};
        const char* name = makerNote->FindAsciiA(kNoteColorModeName, false);
        for (const auto& known : kNames)
        {
            // Only the length of the listed prefix is compared, ignoring case, so "VIVID2" counts
            // as "Vivid". The first match wins, so a longer name sharing a prefix with another
            // would have to stand before it.
            if (::strncasecmp(name, known.prefix, std::strlen(known.prefix)) == 0)
            {
                mode = known.mode;
                break;
            }
        }
    }
    return m_strings.FindString("ColorMode", Number(mode));
}

XpStringT<char> XpTiffTagStringsFacade::GetColorSpaceString(XpFileType type, const XpTiffTagIFD* exif) const
{
    // Raw files are settled first, so m_wideGamut has no influence on them.
    if (IsRaw(type))
    {
        return ExifToString(XpTiffTagManager::tagColorSpace, exif);
    }
    // For the other types the flag overrides whatever the EXIF tag says.
    if (m_wideGamut)
    {
        return text("ExifTag/40961/65533");
    }
    return IsJpegOrTiffFamily(type) ? ExifToString(XpTiffTagManager::tagColorSpace, exif) : XpStringT<char>();
}

XpStringT<char> XpTiffTagStringsFacade::GetWhiteBalanceString(const XpTiffTagIFD* exif,
                                                              const XpTiffTagIFD* makerNote) const
{
    // The maker note has precedence; the EXIF tags are consulted only when it gives no text.
    XpStringT<char> balance = MakerNoteToString(kNoteWhiteBalance, makerNote);
    if (balance.IsEmpty())
    {
        // The test that follows compares display texts, not tag values, so both sides have to come
        // from the same string table.
        balance = ExifToString(XpTiffTagManager::tagWhiteBalance, exif);
        // A manual balance is told by the light source it was set for.
        if (balance != text("ExifTag/41987/0"))
        {
            balance = ExifToString(XpTiffTagManager::tagLightSource, exif);
        }
    }
    if (!balance.IsEmpty())
    {
        // The adjustment is only ever a suffix to a known balance, never shown alone. With the
        // texts "Auto" and "+1" the result is "Auto (+1)".
        const XpStringT<char> adjustment = MakerNoteToString(kNoteWhiteBalanceAdjust, makerNote);
        if (!adjustment.IsEmpty())
        {
            balance = balance + " (" + adjustment + ")";
        }
    }
    return balance;
}

XpStringT<char> XpTiffTagStringsFacade::makerNoteOrExif(unsigned short makerTag, unsigned short exifTag,
                                                        const XpTiffTagIFD* exif,
                                                        const XpTiffTagIFD* makerNote) const
{
    // An empty text is the sign that the maker note has no answer. Saturation, contrast and
    // sharpness share this order of precedence.
    const XpStringT<char> fromNote = MakerNoteToString(makerTag, makerNote);
    return fromNote.IsEmpty() ? ExifToString(exifTag, exif) : fromNote;
}

XpStringT<char> XpTiffTagStringsFacade::GetSaturationString(const XpTiffTagIFD* exif,
                                                            const XpTiffTagIFD* makerNote) const
{
    return makerNoteOrExif(kNoteSaturation, XpTiffTagManager::tagSaturation, exif, makerNote);
}

XpStringT<char> XpTiffTagStringsFacade::GetContrastString(const XpTiffTagIFD* exif,
                                                          const XpTiffTagIFD* makerNote) const
{
    return makerNoteOrExif(kNoteContrast, XpTiffTagManager::tagContrast, exif, makerNote);
}

XpStringT<char> XpTiffTagStringsFacade::GetSharpnessString(const XpTiffTagIFD* exif,
                                                           const XpTiffTagIFD* makerNote) const
{
    return makerNoteOrExif(kNoteSharpness, XpTiffTagManager::tagSharpness, exif, makerNote);
}

// ---- File type and profile -----------------------------------------------------------------------

XpFileType XpTiffTagStringsFacade::GetFileType(const XpStringT<char>& path)
{
    // The JPEG check comes first and settles the type by itself; the quick check runs only for
    // files that fail it.
    return XpFormatChecker::IsJpegFileType(path) ? xpFileTypeJpeg : XpFormatChecker::GetFileTypeQuickly(path);
}

// Tells whether the profile embedded in a JPEG or TIFF file has the given description. Other
// types, a missing reader, a missing profile and a profile without a description all give false,
// so false does not prove that another profile is present.
bool XpTiffTagStringsFacade::CheckColorSpaceWideGamutRGB(const XpStringT<char>& path,
                                                         const XpStringT<char>& name)
{
    const XpFileType type = GetFileType(path);
    const std::uint32_t group = xpFileTypeGroupOf(type);
    if (group != xpFileTypeGroupJpeg && group != xpFileTypeGroupTiff)
    {
        return false;
    }
    XpSharedPtr<XpImageIo> io = XpImageIoUtil::GetImageIoByType(type);
    // The unique_ptr takes over the profile returned by the reader and frees it on every way out
    // of the function.
    std::unique_ptr<icc_profile> profile(io ? io->GetICCProfileByPathname(path) : nullptr);
    // The tag's presence is checked before get_tag is called for it below.
    if (!profile || !profile->is_registered("desc"))
    {
        return false;
    }
    // The whole ASCII description has to equal name, apart from case; a description that merely
    // contains it does not match.
    return profile->get_tag("desc").get_text_description().get_ascii().CompareNoCase(name) == 0;
}
