/*
 * Reads and writes export settings as one named dictionary inside a settings tree, either in a
 * tree the caller holds or by way of a file. The file methods wrap the other two: each allocates a
 * dictionary of its own and passes it to Load or Store. A result of 0 means success and anything
 * else is an error code.
 */
#include "HfExportParameters.h"

#include "HfSettingsTree.h"
#include "XpErrors.h"

using hf_settings::OwnedDict;

namespace
{

constexpr const char* kDictionary = "ExportParameters";

// Compared as unsigned, so that a negative value counts as too large.
bool atMost(long value, unsigned long highest)
{
    // The cast turns -1 into the largest unsigned long, so one comparison rejects values at both
    // ends of the range.
    return static_cast<unsigned long>(value) <= highest;
}

} // namespace

long HfExportParameters::Load(XpIniDict& dict)
{
    XpIniDict* tree = hf_settings::FindDict(dict, kDictionary);
    if (tree == nullptr)
    {
        return xperrGeneric;
    }
    // Everything is read into locals first, so a missing element or a value out of range leaves
    // the members as they were.
    XpStringT<char> name;
    XpStringT<char> path;
    long type = 0;
    long space = 0;
    long bits = 0;
    long quality = 0;
    long area = 0;
    if (!findStringElement(tree, "Name", name) || !findStringElement(tree, "Path", path) ||
        !findIntElement(tree, "Type", type) || !findIntElement(tree, "ColorSpace", space) ||
        !findIntElement(tree, "BitCount", bits) || !findIntElement(tree, "Quality", quality) ||
        !findIntElement(tree, "StoreImageArea", area))
    {
        return xperrGeneric;
    }
    // Wide gamut D65 is a working space only: no export writes it.
    if (!atMost(type, hfDocumentTypeTIFF) || space < hfColorSpaceSRGB || space > hfColorSpaceWideGamutRGBD50 ||
        !atMost(quality, hfQualityMaximum) || !atMost(area, hfStoreImageAreaHighDefinition))
    {
        return xperrGeneric;
    }
    m_name = name;
    m_path = path;
    m_type = static_cast<hfDocumentType>(type);
    m_colorSpace = static_cast<hfColorSpace>(space);
    m_bitCount = bits;
    m_quality = static_cast<hfQuality>(quality);
    m_storeImageArea = static_cast<hfStoreImageArea>(area);
    return 0;
}

long HfExportParameters::Store(XpIniDict& dict)
{
    XpIniDict* tree = hf_settings::AddDict(dict, kDictionary);
    // The chain stops at the first element that cannot be added, and a null tree adds none.
    const bool stored = tree != nullptr && addStringElement(tree, "Name", m_name) &&
                        addStringElement(tree, "Path", m_path) && addIntElement(tree, "Type", m_type) &&
                        addIntElement(tree, "ColorSpace", m_colorSpace) &&
                        addIntElement(tree, "BitCount", m_bitCount) &&
                        addIntElement(tree, "Quality", m_quality) &&
                        addIntElement(tree, "StoreImageArea", m_storeImageArea);
    return stored ? 0 : long{xperrGeneric};
}

long HfExportParameters::LoadFromFile(const XpStringT<char>& path)
{
    OwnedDict dict(XpIniDictAlloc());
    if (!dict)
    {
        return xperrGeneric;
    }
    // A file error goes back to the caller unchanged, whereas Load reports its own failures as
    // xperrGeneric.
    if (long loaded = dict->LoadFromFile(path.GetBuffer()))
    {
        return loaded;
    }
    return Load(*dict);
}

long HfExportParameters::StoreToFile(const XpStringT<char>& path)
{
    OwnedDict dict(XpIniDictAlloc());
    if (!dict)
    {
        return xperrGeneric;
    }
    // The file is written only once Store has succeeded, so a dictionary that cannot be filled
    // leaves the old file alone.
    if (long stored = Store(*dict))
    {
        return stored;
    }
    // The property-list store replaces the file through a flushed temporary beside it.
    return dict->SaveToFile(path.GetBuffer());
}
