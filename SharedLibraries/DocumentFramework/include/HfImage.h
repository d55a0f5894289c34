#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "HfDevelopmentParameters.h"
#include "HfPixmap.h"
#include "HfTypes.h"
#include "XpGeometry.h"
#include "XpHistogram.h"
#include "XpSharedPtr.h"

class HfTransaction;
class XpTiffTagManager;

// Bits 24 to 31 the aspect kind, 12 to 23 a width, 0 to 11 a height; 0x80000000: no special aspect.
typedef int32_t hfImageAspectMode;

// The pixmaps of one displayed image by resolution level and pixmap type, each level's geometry, the
// image's histograms and development parameters, and the transactions now working on it. The owning
// document's lock guards the levels; the transaction records and the histograms, which conversion
// workers reach, have locks of their own.
class HfImage
{
public:
    // One resolution level. A copy shares the pixmaps.
    struct ResolutionPixmaps
    {
        std::map<hfPixmapType, XpSharedPtr<HfPixmap>> m_pixmaps;
        XpSizeTemplate<long> m_imageSize;       // the original pixmap's
        XpRectTemplate<long> m_validImageRect;  // unturned
        long m_edgeMargin = 0;                  // kept out of the scaling between levels
        XpRectTemplate<long> m_hdImageRect;     // unturned 16:9 rectangle
    };

    HfImage();
    virtual ~HfImage();
    HfImage(const HfImage&) = delete;
    HfImage& operator=(const HfImage&) = delete;

    // Pixmaps and levels ------------------------------------------------------------------------

    // Replaces the level's pixmap of the same type and gives the pixmap the level. An original also
    // sets the level's size and valid rectangle to the whole pixmap and its margin to 0.
    void SetPixmap(XpSharedPtr<HfPixmap> pixmap, hfImageResolution resolution);
    XpSharedPtr<HfPixmap> GetPixmap(hfPixmapType type, hfImageResolution resolution) const;
    bool hasPixmap(hfPixmapType type, hfImageResolution resolution) const;
    bool HasImageResolution(hfImageResolution resolution) const;
    // The first original of the level in type order.
    XpSharedPtr<HfPixmap> GetOriginalPixmap(hfImageResolution resolution) const;
    // The end of the level's conversion chain: the first pixmap in type order that nothing at the
    // level is converted from; empty when only originals are there.
    XpSharedPtr<HfPixmap> GetRendererPixmap(hfImageResolution resolution) const;
    void RemovePixmap(hfPixmapType type, hfImageResolution resolution);
    void RemovePixmapsByType(hfPixmapType type);
    // Removes the whole level with its geometry.
    void RemovePixmapsByResolution(hfImageResolution resolution);
    void RemovePixmaps();
    void SetColorSpaceByType(hfPixmapType type, hfColorSpace colorSpace);
    void InvalidateByType(hfPixmapType type);
    // Every derived pixmap; originals keep their tiles.
    void InvalidateAllTypes();
    // A derived pixmap becomes invalid when any pixmap it is converted from is.
    void checkValidation();

    // Geometry --------------------------------------------------------------------------------------

    void SetValidImageRect(hfImageResolution resolution, const XpRectTemplate<long>& rect);
    void SetHDImageRect(hfImageResolution resolution, const XpRectTemplate<long>& rect);
    void SetEdgeMargin(hfImageResolution resolution, long margin);
    XpRectTemplate<long> GetValidImageRectNoRotate(hfImageResolution resolution) const;
    XpRectTemplate<long> GetHDImageRectNoRotate(hfImageResolution resolution) const;
    // Turned by the direction of the level's pixmap of `type` when there is one.
    XpRectTemplate<long> GetValidImageRect(hfPixmapType type, hfImageResolution resolution) const;
    XpRectTemplate<long> GetHDImageRect(hfPixmapType type, hfImageResolution resolution) const;
    long GetEdgeMargin(hfImageResolution resolution) const;
    // Scales between the pixmaps of `type` at two levels, margins kept out, truncating toward zero.
    // False, the argument unchanged, when a pixmap is missing, a source side is not wider than twice
    // its margin, or a coordinate leaves 64 bits.
    bool ConvertRectBetweenResolutions(XpRectTemplate<long>& rect, hfPixmapType type, hfImageResolution from,
                                       hfImageResolution to) const;
    bool ConvertPointBetweenResolutions(XpPointTemplate<long>& point, hfPixmapType type, hfImageResolution from,
                                        hfImageResolution to) const;

    // Histograms ----------------------------------------------------------------------------------

    // The image's own counts, for readers that hold the document's lock while no conversion runs.
    XpHistogram& GetHistogram(xpHistogramType type);
    XpHistogram& GetSelectedAreaHistogram(xpHistogramType type);
    void ClearHistogram();
    void ClearSelectedAreaHistogram();
    // For conversion workers: adds a set of four counts (one per xpHistogramType) under the
    // histograms' lock, and reads one channel under it.
    void AddHistograms(const XpHistogram (&counts)[xpHistogramTypeCount]);
    void AddSelectedAreaHistograms(const XpHistogram (&counts)[xpHistogramTypeCount]);
    XpHistogram CopyHistogram(xpHistogramType type) const;
    XpHistogram CopySelectedAreaHistogram(xpHistogramType type) const;

    // Other state ---------------------------------------------------------------------------------

    void SetDevelopmentParameters(const HfDevelopmentParameters& parameters);
    HfDevelopmentParameters& GetDevelopmentParameters() { return m_developmentParameters; }

    void SetConvertTransaction(XpSharedPtr<HfTransaction> transaction);
    XpSharedPtr<HfTransaction> GetConvertTransaction() const;
    void SetHistogramTransaction(XpSharedPtr<HfTransaction> transaction);
    XpSharedPtr<HfTransaction> GetHistogramTransaction() const;

    // Called on the main image with the dual-preview image: `other` shares this image's pixmaps,
    // histograms, transactions and parameters. Nothing when already linked.
    void LinkedImage(HfImage& other);
    // Breaks the link from this side. Unless `keepShared`, this image then converts through a private
    // copy of each level's chain down to the shared original.
    void UnlinkedImage(bool keepShared);
    bool IsLinked() const { return m_linkedImage != nullptr; }

    // Where a replaced display cache leaves its memory for the next one (see HfPixmapCache).
    const std::shared_ptr<HfPixmapCacheSpare>& GetDisplayCacheSpare() const { return m_displayCacheSpare; }

private:
    const ResolutionPixmaps* findLevel(hfImageResolution resolution) const;
    void clonePrivateChain(ResolutionPixmaps& level);

    std::map<hfImageResolution, ResolutionPixmaps> m_resolutions;
    XpHistogram m_histograms[xpHistogramTypeCount];
    XpHistogram m_selectedAreaHistograms[xpHistogramTypeCount];
    HfImage* m_linkedImage = nullptr; // not owned
    XpSharedPtr<HfTransaction> m_convertTransaction;
    XpSharedPtr<HfTransaction> m_histogramTransaction;
    HfDevelopmentParameters m_developmentParameters;

    mutable std::mutex m_transactionLock;
    mutable std::mutex m_histogramLock;
    // Last: it goes before the pixmaps, which then free their memory as usual.
    std::shared_ptr<HfPixmapCacheSpare> m_displayCacheSpare = std::make_shared<HfPixmapCacheSpare>();
};

// What is known of the document's file as a whole.
class HfImageInformation
{
public:
    HfImageInformation();
    virtual ~HfImageInformation();

    hfColorSpace GetOriginalColorSpace() const { return m_originalColorSpace; }
    void SetOriginalColorSpace(hfColorSpace colorSpace) { m_originalColorSpace = colorSpace; }
    hfColorSpace GetWorkingColorSpace() const { return m_workingColorSpace; }
    void SetWorkingColorSpace(hfColorSpace colorSpace) { m_workingColorSpace = colorSpace; }
    hfRotateDirection GetRotateDirection() const { return m_rotateDirection; }
    void SetRotateDirection(hfRotateDirection direction) { m_rotateDirection = direction; }
    XpSizeTemplate<long> GetTileSize() const { return m_tileSize; }
    void SetTileSize(const XpSizeTemplate<long>& size) { m_tileSize = size; }
    HfDevelopmentParameters& GetOriginalDevelopmentParameters() { return m_originalDevelopmentParameters; }
    void SetOriginalDevelopmentParameters(const HfDevelopmentParameters& parameters);
    XpRectTemplate<long> GetOriginalValidImageRect() const { return m_originalValidImageRect; }
    void SetOriginalValidImageRect(const XpRectTemplate<long>& rect) { m_originalValidImageRect = rect; }
    hfImageAspectMode GetOriginalImageAspectMode() const { return m_originalImageAspectMode; }
    void SetOriginalImageAspectMode(hfImageAspectMode mode) { m_originalImageAspectMode = mode; }
    hfImageAspectMode GetImageAspectMode() const { return m_imageAspectMode; }
    void SetImageAspectMode(hfImageAspectMode mode) { m_imageAspectMode = mode; }
    XpSharedPtr<XpTiffTagManager> GetTiffTagManager() const { return m_tagManager; }
    void SetTiffTagManager(XpSharedPtr<XpTiffTagManager> manager) { m_tagManager = manager; }

private:
    hfColorSpace m_originalColorSpace = hfColorSpaceNone;
    hfColorSpace m_workingColorSpace = hfColorSpaceSRGB;
    hfRotateDirection m_rotateDirection = hfRotateNone;
    XpSizeTemplate<long> m_tileSize{256, 256};
    HfDevelopmentParameters m_originalDevelopmentParameters;
    XpRectTemplate<long> m_originalValidImageRect;
    hfImageAspectMode m_originalImageAspectMode = 0;
    hfImageAspectMode m_imageAspectMode = 0;
    XpSharedPtr<XpTiffTagManager> m_tagManager;
};

// The document's one selection rectangle and the image it belongs to.
class HfImageSelection
{
public:
    HfImageSelection() = default;
    virtual ~HfImageSelection() = default;

    void SetSelection(hfImageType type, const XpRectTemplate<long>& rect);
    // The rectangle keeps its last value.
    void ClearSelection();
    bool IsSelected() const { return m_selected; }
    bool IsSelected(hfImageType type) const { return m_selected && m_selectedImageType == type; }
    hfImageType GetSelectedImageType() const { return m_selectedImageType; }
    XpRectTemplate<long> GetSelection() const { return m_selection; }

private:
    bool m_selected = false;
    XpRectTemplate<long> m_selection;
    hfImageType m_selectedImageType = hfImageTypeNone;
};
