#pragma once

#include <vector>

#include "XpFileType.h"
#include "XpSharedPtr.h"
#include "XpString.h"

class XpStringsManager;
class XpStringsManagerList;
class XpTiffTagIFD;
class XpTiffTagManager;

// The (label, value) texts the information view shows for one file: the tag manager's texts with
// rules of their own that depend on the file type and fall back from the maker note to Exif.
// Made per request and dropped afterwards; it refers to, and does not own, the tag tree and the
// string tables, which must outlive it and not change meanwhile. One thread.
class XpTiffTagStringsFacade
{
public:
    class TagDataPair
    {
    public:
        TagDataPair() = default;
        TagDataPair(const XpStringT<char>& label, const XpStringT<char>& valueText)
            : m_label(label), m_valueText(valueText)
        {
        }

        XpStringT<char> m_label;
        XpStringT<char> m_valueText;
    };

    // An empty tags pointer is allowed: every text taken from tags is then empty.
    XpTiffTagStringsFacade(const XpStringT<char>& path, XpSharedPtr<XpTiffTagManager>& tags,
                           XpStringsManagerList& strings, XpStringsManager& lensTable, bool wideGamut);
    virtual ~XpTiffTagStringsFacade();
    XpTiffTagStringsFacade(const XpTiffTagStringsFacade&) = delete;
    XpTiffTagStringsFacade& operator=(const XpTiffTagStringsFacade&) = delete;

    // Appends the information panel's items, in the panel's order; 0.
    long GetTagData(std::vector<TagDataPair>& pairs) const;

    // The tag manager's texts with this facade's tables; empty (nothing appended) without tags.
    XpStringT<char> TiffToString(unsigned short tag, const XpTiffTagIFD* ifd) const;
    XpStringT<char> ExifToString(unsigned short tag, const XpTiffTagIFD* ifd) const;
    void ExifToStrings(unsigned short tag, const XpTiffTagIFD* ifd,
                       std::vector<XpStringT<char>>& texts) const;
    XpStringT<char> MakerNoteToString(unsigned short tag, const XpTiffTagIFD* ifd) const;

    // Value rules. type is the file's code (GetFileType); any IFD may be null.
    XpStringT<char> GetFileTypeString(XpFileType type, const XpTiffTagIFD* ifd0,
                                      const XpTiffTagIFD* makerNote) const;
    // Each text "%d", or left as it was when the size is not known.
    void GetImageSize(XpFileType type, const XpTiffTagIFD* ifd0, const XpTiffTagIFD* makerNote,
                      XpStringT<char>& width, XpStringT<char>& height) const;
    XpStringT<char> GetImageQualityString(XpFileType type, const XpTiffTagIFD* makerNote) const;
    XpStringT<char> GetPicturemoodString(XpFileType type, const XpTiffTagIFD* makerNote) const;
    XpStringT<char> GetColorSpaceString(XpFileType type, const XpTiffTagIFD* exif) const;
    XpStringT<char> GetWhiteBalanceString(const XpTiffTagIFD* exif, const XpTiffTagIFD* makerNote) const;
    XpStringT<char> GetSaturationString(const XpTiffTagIFD* exif, const XpTiffTagIFD* makerNote) const;
    XpStringT<char> GetContrastString(const XpTiffTagIFD* exif, const XpTiffTagIFD* makerNote) const;
    XpStringT<char> GetSharpnessString(const XpTiffTagIFD* exif, const XpTiffTagIFD* makerNote) const;

    // JPEG by the extension's list, otherwise the code from the extension alone.
    static XpFileType GetFileType(const XpStringT<char>& path);
    // Whether the file (JPEG or TIFF only) embeds a profile whose description is name, ignoring
    // case; false for other files, a file that does not open, or no profile.
    static bool CheckColorSpaceWideGamutRGB(const XpStringT<char>& path, const XpStringT<char>& name);

private:
    XpStringT<char> text(const char* key) const;
    // Maker-note text, else the Exif text.
    XpStringT<char> makerNoteOrExif(unsigned short makerTag, unsigned short exifTag, const XpTiffTagIFD* exif,
                                    const XpTiffTagIFD* makerNote) const;

    XpStringT<char> m_path;
    XpSharedPtr<XpTiffTagManager>& m_tagManager;
    XpStringsManagerList& m_strings;
    XpStringsManager& m_lensTable;
    bool m_wideGamut;
};
