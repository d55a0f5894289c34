/*
 * Turns a property of an item into display text. The display name and file type are worked out
 * from the item itself, and other ids go to the stored property object. File types without a fixed
 * text fall back to a named type or the file extension.
 */
#include "HbContentsPropertyHelper.h"

#include <cstdint>

#include "HbContents.h"
#include "HbPropertyBase.h"
#include "HbPropertyTexts.h"
#include "XfApplication.h"
#include "XpPathUtil.h"

namespace
{

constexpr long kPropertyDisplayName = 0x10001;
constexpr long kPropertyFileType = 0x10002;
// Types of this category may have a name in the common string table, by decimal code.
constexpr uint32_t kCommonNamedTypes = 0x20000000;

} // namespace

HbContentsPropertyHelper::~HbContentsPropertyHelper() = default;

// A null item or a property the item does not have gives an empty text, not an error.
XpStringT<char> HbContentsPropertyHelper::ToString(long propertyId, const XpSharedPtr<HbContents>& item)
{
    if (!item)
        return XpStringT<char>();
    if (propertyId == kPropertyDisplayName)
        return item->GetDisplayName();
    if (propertyId == kPropertyFileType)
        return fileTypeToString(item->GetFileType(0), item->GetFilePath(0));
    const XpSharedPtr<HbPropertyBase> property = item->GetProperty(propertyId);
    return property ? property->ToString() : XpStringT<char>();
}

XpStringT<char> HbContentsPropertyHelper::fileTypeToString(XpFileType type, const XpStringT<char>& path)
{
    // Looked up on first use and kept for the life of the process.
    static const XpStringT<char> jpeg = XfFindString("Strings/FileFilter/Jpeg/Type");
    static const XpStringT<char> framestrip = XfFindString("Strings/FileFilter/Framestrip/Type");
    static const XpStringT<char> duocapture = XfFindString("Strings/FileFilter/Duocapture/Type");
    static const XpStringT<char> voice = XfFindString("Strings/FileFilter/Voice/Type");
    static const XpStringT<char> tiff = XfFindString("Strings/FileFilter/Tiff/Type");
    static const XpStringT<char> kxf = XfFindString("Strings/FileFilter/Kxf/Type");
    static const XpStringT<char> kx2 = XfFindString("Strings/FileFilter/Kx2/Type");
    // The whole type value is compared, so a type that differs in a single bit takes the fallback
    // below.
    switch (static_cast<uint32_t>(type))
    {
    case 0x10000101:
        return jpeg;
    case 0x10000102:
        return framestrip;
    case 0x10000103:
        return duocapture;
    case 0x10000104:
        return voice;
    case 0x10000201:
        return tiff;
    case 0x10010401:
        return kxf;
    case 0x10010402:
        return kx2;
    default:
        break;
    }
    XpStringT<char> extension = XpPathUtil::GetFileExt(path);
    // Drops the leading dot, so .png becomes png.
    if (!extension.IsEmpty() && extension[0] == '.')
        extension = XpStringT<char>(extension.GetBuffer() + 1);
    if ((static_cast<uint32_t>(type) & kCommonNamedTypes) != 0)
    {
        XfApplication* application = XfGetApplication();
        if (application != nullptr)
        {
            XpStringT<char> key;
            // The key is the type as a signed decimal: 0x20000001 gives 536870913, while
            // 0xA0000000 gives -1610612736. Keys in the string table have to use the same form.
            key.Format("%d", static_cast<int>(static_cast<int32_t>(type)));
            XpStringT<char> name =
                application->GetCommonStringsManager()->FindString("FileType", key.GetBuffer());
            // The extension stays in use when the table has no name for this type.
            if (!name.IsEmpty())
                extension = name;
        }
    }
    return HbOtherFileTypeText(extension);
}
