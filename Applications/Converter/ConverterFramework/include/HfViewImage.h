#pragma once

#include <atomic>

#include "HfNotification.h"
#include "HfPixmap.h"
#include "HfTypes.h"
#include "HfView.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

// The document side of one image pane: converts between the pane's coordinates (pixels of the zoomed
// image) and image coordinates (the display pixmap's valid rectangle at the full-size level, in which the
// document keeps its visible rectangle and selection), carries the pane's gestures to the controller and
// hands the pane the notifications about its image. Image type 0 is the main pane, 1 the second pane of
// the two-pane preview.
//
// Update runs on the dispatch thread; every other member on the main thread. Display requests that a
// notification calls for are made on the main thread, since they take the document's operation lock,
// which the main thread may hold while it waits for a delivery.
class HfViewImage : public HfView
{
public:
    ~HfViewImage() override;

    // 2: the pane draws the display pixmap without interpolation.
    long GetDrawMode() const { return 2; }
    hfImageType GetImageType() const { return m_imageType.load(); }
    void SetImageType(hfImageType type) { m_imageType.store(type); }

    bool IsDualPreviewMode() const;
    // Image coordinates; empty without document.
    XpRectTemplate<long> GetVisibleRect() const;
    // Empty, at (0, 0), without a valid document.
    XpRectTemplate<long> GetValidImageRect() const;
    // The full-size display cache of the pane's image, or the nearest lower level that exists.
    XpSharedPtr<HfPixmapCache> GetDisplayPixmap();
    // The zoomed image's size in pane pixels; (0, 0) without a valid document.
    XpSizeTemplate<long> GetViewSize() const;
    // Pane coordinates; empty unless the selection belongs to this pane's image.
    XpRectTemplate<long> GetSelectionRect() const;
    // A pane rectangle in image coordinates, cut to the image; empty when off the image.
    XpRectTemplate<long> ClipRectToImage(const XpRectTemplate<long>& rect) const;

    // Image coordinates; the second pane scrolls only in the two-pane preview.
    void SetVisibleRect(const XpRectTemplate<long>& rect);
    void ClearSelection();
    // The gestures below come in pane coordinates.
    void SetSelection(const XpRectTemplate<long>& rect);
    // Grey-area and grey-point pick-up; at least one image pixel is sampled.
    void PickUpColor(const XpRectTemplate<long>& rect);
    void PickUpColor(const XpPointTemplate<long>& point);
    // A gesture of at most 3 by 3 image pixels steps the zoom at its centre; a larger one zooms to it.
    void ZoomToRect(const XpRectTemplate<long>& rect, bool zoomIn);
    void NotifyPointerPosition(const XpPointTemplate<long>& point);
    void NotifyPointerOutside();

    void NeedPixmap();

    void Update(XpSharedPtr<HfNotification> notification) override;

protected:
    // Made as XfWhole<HfViewImage>, which registers the view once it is whole.
    HfViewImage();

private:
    // What the conversions read of the document, taken together under its read lock.
    struct Geometry
    {
        XpRectTemplate<long> valid;
        XpRectTemplate<long> visible;
        double zoom = 1.0;
        bool dualPreview = false;
    };
    static Geometry geometryOf(HfDocument& document);
    // With the document when there is one and, if asked, it is valid.
    XpSharedPtr<HfDocument> documentOf(bool mustBeValid) const;
    // The two-pane preview is on or this is the main pane.
    bool showsItsImage(bool dualPreview) const;
    void postPointer(const XpSharedPtr<HfDocument>& document, long x, long y);

    // Set by the pane, read by the dispatch thread.
    std::atomic<hfImageType> m_imageType{hfImageTypeMain};
};
