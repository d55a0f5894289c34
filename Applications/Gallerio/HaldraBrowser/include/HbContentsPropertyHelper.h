#pragma once

#include "XpFileType.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class HbContents;

// Display text of one property of one item, including the names of the file types.
class HbContentsPropertyHelper
{
public:
    HbContentsPropertyHelper() = default;
    virtual ~HbContentsPropertyHelper();

    // The display name for 0x10001, the file-type name for 0x10002, else the text of the item's
    // property (empty when it has none).
    XpStringT<char> ToString(long propertyId, const XpSharedPtr<HbContents>& item);
    // The string table's name of the type; for a type it does not name, the extension of the path
    // (without its dot) in the table's "other" text, or the common table's name of a movie type.
    XpStringT<char> fileTypeToString(XpFileType type, const XpStringT<char>& path);
};
