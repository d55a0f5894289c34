#pragma once

#include <cstdint>
#include <vector>

#include "HfPixmap.h"
#include "HfTypes.h"
#include "XpHistogram.h"
#include "XpPixmap.h"
#include "XpSharedPtr.h"

class HfDocument;

// Draws up to four 256-class histograms (red, green, blue, luminance) as blended areas and outlines
// into an RGBA display pixmap, optionally over a dotted quarter grid. The entry at the front of the
// drawing order is drawn last and twice as opaque as the others. One thread.
class HfHistogramImage
{
public:
    enum : long
    {
        drawOutline = 1,
        drawFill = 2,
        drawGrid = 4,
    };

    HfHistogramImage();
    virtual ~HfHistogramImage();
    HfHistogramImage(const HfHistogramImage&) = delete;
    HfHistogramImage& operator=(const HfHistogramImage&) = delete;

    // Makes the drawing pixmap and clears it; the pixmap's code.
    long Create(long width, long height);
    bool IsValid() const;
    HfPixmapCache& GetPixmap() { return m_pixmap; }

    void SetDrawFlag(long flag) { m_drawFlag = flag; }
    long GetDrawFlag() const { return m_drawFlag; }
    // Stored only: each histogram is scaled by its own largest count.
    void SetMaxFrequency(unsigned long frequency) { m_maxFrequency = frequency; }

    // Appends a visible entry at the back; a type may be added twice. The three below act on the
    // first entry of the type and do nothing when there is none.
    void AddHistogramType(xpHistogramType type, unsigned char r, unsigned char g, unsigned char b);
    void VisibleHistogramType(xpHistogramType type, bool visible);
    bool IsVisibleHistogramType(xpHistogramType type) const;
    void RaiseHistogramType(xpHistogramType type);

    // Clears the four histograms and counts the pixmap's R, G, B and (306 R + 600 G + 117 B) >> 10
    // into them; xperrGeneric for a pixmap without pixels.
    long CalcHistogramForPixmapCache(const XpPixmapCache& pixmap);
    const XpHistogram& GetHistogram(xpHistogramType type) const { return m_histograms[type]; }

    // White, and the grid when drawGrid is set.
    void Clear();
    // Clears, then draws the visible entries from the back of the order to the front; 0. The
    // converter counts nothing here: it draws the source image's histograms, and without a valid
    // source it draws nothing and the last picture stays.
    long Draw();

    // The converter's: the image whose histograms Draw reads, the selected area's or the whole
    // image's. Only stored; the caller holds the document's read lock while Draw reads them.
    void SetSource(XpSharedPtr<HfDocument> document, hfImageType imageType, bool selectedArea);

protected:
    void draw(const XpHistogram& histogram, unsigned char r, unsigned char g, unsigned char b,
              unsigned char alpha);
    void drawLine(long x0, long y0, long x1, long y1, unsigned char r, unsigned char g, unsigned char b,
                  unsigned char alpha);
    void drawDotLine(long x0, long y0, long x1, long y1, unsigned char r, unsigned char g, unsigned char b);

private:
    struct OrderEntry
    {
        bool visible;
        xpHistogramType type;
        unsigned char r, g, b;
    };

    XpPixelRGBA<unsigned char>* pixelAt(long x, long y);
    void blend(long x, long y, unsigned char r, unsigned char g, unsigned char b, unsigned char alpha);
    void setPixel(long x, long y, unsigned char r, unsigned char g, unsigned char b);
    template <class Plot>
    void walkLine(long x0, long y0, long x1, long y1, Plot plot);

    unsigned long m_maxFrequency = 1000;
    HfPixmapCache m_pixmap;
    long m_drawFlag = drawOutline | drawFill | drawGrid;
    std::vector<OrderEntry> m_order; // front: drawn last, on top
    XpHistogram m_histograms[xpHistogramTypeCount];
    XpSharedPtr<HfDocument> m_sourceDocument;
    hfImageType m_sourceImageType = hfImageTypeMain;
    bool m_sourceSelectedArea = false;
};
