#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "XpDateTime.h"
#include "XpFileType.h"
#include "XpGeometry.h"
#include "XpImagePropertyHelper.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"
#include "XpString.h"
#include "XpTiffTagManager.h"

class XpDevelopmentParameters;

// What the browser knows of one image file without decoding it: type, versions, rating,
// orientation, size, shooting date, camera model, lens, one thumbnail per version and, on demand,
// the development parameters of each version and the file's whole tag tree.
//
// Initialised by one thread, then read by several: thumbnails and orientation are swapped under
// a lock (Rotate runs at the user's request while other threads read), the rest is fixed after
// Initialize. Without a helper every getter answers its default.
class XpImageProperty
{
public:
    XpImageProperty();
    ~XpImageProperty();
    XpImageProperty(const XpImageProperty&) = delete;
    XpImageProperty& operator=(const XpImageProperty&) = delete;

    // Chooses the helper by the file type and reads the file; false for an unsupported type, a
    // file that cannot be opened (anything but a regular file included) or a structure that is not
    // accepted. Throws the helpers' error numbers as long (305, 56, 115) for a 0 by 0 image.
    bool Initialize(const XpStringT<char>& path);
    // Loads the thumbnails; throws 88 (JPEG) or 123 (TIFF) as long without a thumbnail slot.
    bool InitializePixmap(const XpStringT<char>& path);
    void ReleaseHelper();

    XpFileType GetFileType() const;
    long GetZRWv2Version() const;
    unsigned long GetRate() const;
    long GetOrientation() const;
    XpDateTime GetTime() const;
    XpStringT<char> GetModelName() const;
    XpStringT<char> GetLenzNameMakerNote() const;
    long GetLenzRawCode() const;
    // The lens code as the lens table knows it: codes of 256 and above are ten times too large.
    long GetLenzCode() const;
    // With rotated true, width and height are exchanged for orientations 6 and 8.
    XpSizeTemplate<long> GetMainDimention(bool rotated) const;
    // The thumbnail at index clamped to the slots; empty without a slot.
    XpSharedPtr<XpPixmapBase> GetPixmap(long index) const;
    // Turns orientation and thumbnails a quarter; the file is not touched.
    bool Rotate(bool clockwise);
    XpSharedPtr<XpTiffTagManager> GetTiffTagManager(const XpStringT<char>& path);
    // The development parameters of version index (clamped), made once and cached; named after the
    // file, and for a ZRW with versions " - " and firstText (index 0) or format filled with index.
    XpSharedPtr<XpDevelopmentParameters> GetDevelopmentParameters(const XpStringT<char>& path, long index,
                                                                  const XpStringT<char>& firstText,
                                                                  const XpStringT<char>& format);

private:
    std::unique_ptr<XpImagePropertyHelper> m_helper;
    XpSharedPtr<XpTiffTagManager> m_tagManager;
    std::vector<XpSharedPtr<XpDevelopmentParameters>> m_developmentParameters;
    mutable std::mutex m_lock; // guards m_tagManager and m_developmentParameters
    // A thumbnail load and a turn each replace the whole set; one waits for the other so neither
    // result is lost. Readers never take it.
    std::mutex m_pixmapUpdateLock;
};
