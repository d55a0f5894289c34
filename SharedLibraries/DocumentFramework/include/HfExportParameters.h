#ifndef DOCUMENTFRAMEWORK_HFEXPORTPARAMETERS_H
#define DOCUMENTFRAMEWORK_HFEXPORTPARAMETERS_H

#include "HfTypes.h"
#include "XpSerialize.h"
#include "XpString.h"

// How an image is exported: file type, colour space, bits per channel, JPEG quality, image area, and a
// name and path (a registered application's display name and location). Its settings tree is the
// dictionary "ExportParameters". Setters take any value; Load accepts only the valid stored ones.
class HfExportParameters : public XpSerialize
{
public:
    HfExportParameters() = default;
    HfExportParameters(const HfExportParameters&) = default;
    HfExportParameters& operator=(const HfExportParameters&) = default;
    ~HfExportParameters() override = default;

    XpStringT<char> GetName() const { return m_name; }
    void SetName(const XpStringT<char>& name) { m_name = name; }
    XpStringT<char> GetPath() const { return m_path; }
    void SetPath(const XpStringT<char>& path) { m_path = path; }
    hfDocumentType GetType() const { return m_type; }
    void SetType(hfDocumentType type) { m_type = type; }
    hfColorSpace GetColorSpace() const { return m_colorSpace; }
    void SetColorSpace(hfColorSpace space) { m_colorSpace = space; }
    long GetBitCount() const { return m_bitCount; }
    void SetBitCount(long bits) { m_bitCount = bits; }
    hfQuality GetQuality() const { return m_quality; }
    void SetQuality(hfQuality quality) { m_quality = quality; }
    hfStoreImageArea GetStoreImageArea() const { return m_storeImageArea; }
    void SetStoreImageArea(hfStoreImageArea area) { m_storeImageArea = area; }

    // All or nothing: 0x8000, the object unchanged, without the dictionary, with a key missing, or with
    // a type above 3, a colour space other than 1 to 3, a quality above 3 or an area above 4.
    long Load(XpIniDict& dict) override;
    // 0x8000 at the first element that cannot be added; what was added stays.
    long Store(XpIniDict& dict) override;

    // Through a property-list file: 0, the property-list store's code, or 0x8000 (no dictionary, or the
    // tree did not load or store). The file is replaced whole or not at all.
    long LoadFromFile(const XpStringT<char>& path);
    long StoreToFile(const XpStringT<char>& path);

private:
    XpStringT<char> m_name;
    XpStringT<char> m_path;
    hfDocumentType m_type = hfDocumentTypeTIFF;
    hfColorSpace m_colorSpace = hfColorSpaceSRGB;
    long m_bitCount = 8;
    hfQuality m_quality = hfQualityHigh;
    hfStoreImageArea m_storeImageArea = hfStoreImageAreaValid;
};

#endif
