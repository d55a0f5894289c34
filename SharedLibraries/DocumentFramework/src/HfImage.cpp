/*
 * Keeps an image as a set of resolution levels, each with its pixmaps by type and its own size,
 * rectangles and edge margin. Within a level the pixmaps form chains: each derived one names the
 * pixmap it is converted from, back to an original, and both the choice of the pixmap to render
 * and the spread of invalidation follow those links. Two images can be linked, in which case they
 * share pixmaps until one is unlinked and clones its derived chain. Histograms and transactions
 * are each guarded by a mutex of their own.
 */
#include "HfImage.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace
{

// (value − margin) × (destinationSide − 2·destinationMargin) / (sourceSide − 2·sourceMargin) +
// destinationMargin, truncating toward zero; false when the source divisor is not positive or a step
// leaves 64 bits.
bool ScaleCoordinate(long& value, long sourceSide, long sourceMargin, long destinationSide,
                     long destinationMargin)
{
    // For example, 110 on a side of 420 scaled to a side of 220, both with margin 10, gives 100 *
    // 200 / 400 + 10 = 60.
    int64_t divisor = 0;
    int64_t twice = 0;
    // Requiring a positive divisor excludes division by zero and also the one quotient that
    // overflows, the lowest 64-bit value divided by -1.
    if (__builtin_mul_overflow(int64_t(sourceMargin), int64_t(2), &twice) ||
        __builtin_sub_overflow(int64_t(sourceSide), twice, &divisor) || divisor <= 0)
        return false;
    int64_t span = 0;
    if (__builtin_mul_overflow(int64_t(destinationMargin), int64_t(2), &twice) ||
        __builtin_sub_overflow(int64_t(destinationSide), twice, &span))
        return false;
    int64_t offset = 0;
    int64_t product = 0;
    int64_t result = 0;
    if (__builtin_sub_overflow(int64_t(value), int64_t(sourceMargin), &offset) ||
        __builtin_mul_overflow(offset, span, &product) ||
        __builtin_add_overflow(product / divisor, int64_t(destinationMargin), &result))
        return false;
    // The caller's value changes only here, after each step has succeeded.
    value = static_cast<long>(result);
    return true;
}

typedef std::map<hfPixmapType, XpSharedPtr<HfPixmap>> PixmapsByType;

// The first pixmap in type order that nothing at the level is converted from, originals left out.
XpSharedPtr<HfPixmap> ChainEnd(const PixmapsByType& pixmaps)
{
    // Works on a copy of the map, which is cheap because only shared pointers are copied, and
    // strikes out whatever serves as a source. With original A, B made from A and C made from B, A
    // and B are struck out and C is left.
    PixmapsByType ends = pixmaps;
    // A pixmap that is not an original must already have its convert source here, because the
    // pointer is followed without a test.
    for (const auto& [type, pixmap] : pixmaps)
        ends.erase(pixmap->IsOriginal() ? type : pixmap->GetConvertSource()->GetPixmapType());
    // A level that holds nothing but originals has no end, and the result is an empty pointer.
    return ends.empty() ? XpSharedPtr<HfPixmap>() : ends.begin()->second;
}

} // namespace

// HfImage --------------------------------------------------------------------------------------------------

HfImage::HfImage() = default;

HfImage::~HfImage() = default;

// Looks a level up without creating it, unlike the subscript operator used by the setters, so
// asking about an unknown resolution does not add one.
const HfImage::ResolutionPixmaps* HfImage::findLevel(hfImageResolution resolution) const
{
    const auto level = m_resolutions.find(resolution);
    return level == m_resolutions.end() ? nullptr : &level->second;
}

// Stores the pixmap under its own type, replacing one of the same type and creating the level if
// needed. A null pixmap is ignored.
void HfImage::SetPixmap(XpSharedPtr<HfPixmap> pixmap, hfImageResolution resolution)
{
    if (!pixmap)
        return;
    ResolutionPixmaps& level = m_resolutions[resolution];
    pixmap->SetResolution(resolution);
    level.m_pixmaps[pixmap->GetPixmapType()] = pixmap;
    // An original defines the level's geometry: the whole area becomes valid and the margin goes
    // back to 0. SetValidImageRect and SetEdgeMargin therefore have to come after the original, or
    // their values are overwritten. The HD rectangle is not touched.
    if (pixmap->IsOriginal())
    {
        const long width = pixmap->Width();
        const long height = pixmap->Height();
        level.m_imageSize = XpSizeTemplate<long>(width, height);
        level.m_validImageRect = XpRectTemplate<long>(0, 0, width, height);
        level.m_edgeMargin = 0;
    }
}

XpSharedPtr<HfPixmap> HfImage::GetPixmap(hfPixmapType type, hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    if (!level)
        return XpSharedPtr<HfPixmap>();
    const auto found = level->m_pixmaps.find(type);
    return found == level->m_pixmaps.end() ? XpSharedPtr<HfPixmap>() : found->second;
}

bool HfImage::hasPixmap(hfPixmapType type, hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    return level && level->m_pixmaps.count(type) != 0;
}

// A level counts as present even without pixmaps, for instance after only a rectangle was set or
// after its last pixmap was removed.
bool HfImage::HasImageResolution(hfImageResolution resolution) const
{
    return findLevel(resolution) != nullptr;
}

XpSharedPtr<HfPixmap> HfImage::GetOriginalPixmap(hfImageResolution resolution) const
{
    if (const ResolutionPixmaps* level = findLevel(resolution))
        for (const auto& [type, pixmap] : level->m_pixmaps)
            if (pixmap->IsOriginal())
                return pixmap;
    return XpSharedPtr<HfPixmap>();
}

// Picks the end of the conversion chain, so the result is empty while the level has only an
// original.
XpSharedPtr<HfPixmap> HfImage::GetRendererPixmap(hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    return level ? ChainEnd(level->m_pixmaps) : XpSharedPtr<HfPixmap>();
}

// Takes out the pixmap but keeps the level, with its size, rectangles and margin.
void HfImage::RemovePixmap(hfPixmapType type, hfImageResolution resolution)
{
    const auto level = m_resolutions.find(resolution);
    if (level != m_resolutions.end())
        level->second.m_pixmaps.erase(type);
}

void HfImage::RemovePixmapsByType(hfPixmapType type)
{
    for (auto& [resolution, level] : m_resolutions)
        level.m_pixmaps.erase(type);
}

void HfImage::RemovePixmapsByResolution(hfImageResolution resolution)
{
    // Unlike removal by type, this drops the level's geometry together with its pixmaps.
    m_resolutions.erase(resolution);
}

void HfImage::RemovePixmaps()
{
    m_resolutions.clear();
    // The spare is held outside the levels, so emptying the map does not reach it.
    m_displayCacheSpare->Clear();
}

// Acts on the pixmap objects themselves, so for pixmaps shared through LinkedImage the change
// shows in both images.
void HfImage::SetColorSpaceByType(hfPixmapType type, hfColorSpace colorSpace)
{
    for (auto& [resolution, level] : m_resolutions)
    {
        const auto found = level.m_pixmaps.find(type);
        if (found != level.m_pixmaps.end())
            found->second->SetColorSpace(colorSpace);
    }
}

void HfImage::InvalidateByType(hfPixmapType type)
{
    for (auto& [resolution, level] : m_resolutions)
    {
        const auto found = level.m_pixmaps.find(type);
        if (found != level.m_pixmaps.end())
            found->second->GetTileArray().Invalidate();
    }
    // The marked pixmaps may be sources of others, so the invalidation still has to be carried
    // down the chains.
    checkValidation();
}

void HfImage::InvalidateAllTypes()
{
    // Originals are skipped because they are not converted from anything that could restore them.
    for (auto& [resolution, level] : m_resolutions)
        for (auto& [type, pixmap] : level.m_pixmaps)
            if (!pixmap->IsOriginal())
                pixmap->GetTileArray().Invalidate();
    checkValidation();
}

// Invalidates each pixmap that has an invalid one among its sources. If C is made from B and B
// from A, an invalid B takes C with it and leaves A alone. Each pixmap walks its whole chain, so
// the result does not depend on the order of the map.
void HfImage::checkValidation()
{
    for (auto& [resolution, level] : m_resolutions)
    {
        for (auto& [type, pixmap] : level.m_pixmaps)
        {
            for (XpSharedPtr<HfPixmap> source = pixmap->GetConvertSource(); source;
                 source = source->GetConvertSource())
            {
                if (!source->GetTileArray().IsValid())
                {
                    pixmap->GetTileArray().Invalidate();
                    break;
                }
                // The original has been tested by now and ends the chain.
                if (source->IsOriginal())
                    break;
            }
        }
    }
}

// Creates the level if it does not exist yet, as do the two setters that follow.
void HfImage::SetValidImageRect(hfImageResolution resolution, const XpRectTemplate<long>& rect)
{
    m_resolutions[resolution].m_validImageRect = rect;
}

void HfImage::SetHDImageRect(hfImageResolution resolution, const XpRectTemplate<long>& rect)
{
    m_resolutions[resolution].m_hdImageRect = rect;
}

void HfImage::SetEdgeMargin(hfImageResolution resolution, long margin)
{
    m_resolutions[resolution].m_edgeMargin = margin;
}

// Gives the rectangle as it was stored, in the orientation of the unrotated image; an unknown
// level gives a default rectangle.
XpRectTemplate<long> HfImage::GetValidImageRectNoRotate(hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    return level ? level->m_validImageRect : XpRectTemplate<long>();
}

XpRectTemplate<long> HfImage::GetHDImageRectNoRotate(hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    return level ? level->m_hdImageRect : XpRectTemplate<long>();
}

XpRectTemplate<long> HfImage::GetValidImageRect(hfPixmapType type, hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    if (!level)
        return XpRectTemplate<long>();
    // The stored rectangle is unrotated, so a copy is turned to match the pixmap, using the
    // level's unrotated size as the frame. Without a pixmap of this type the rectangle comes back
    // as stored.
    XpRectTemplate<long> rect = level->m_validImageRect;
    if (const XpSharedPtr<HfPixmap> pixmap = GetPixmap(type, resolution))
        rect.RotateRect(pixmap->GetRotateDirection(), level->m_imageSize.w, level->m_imageSize.h);
    return rect;
}

XpRectTemplate<long> HfImage::GetHDImageRect(hfPixmapType type, hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    if (!level)
        return XpRectTemplate<long>();
    // Turned in the same way as the valid rectangle, again on a copy, so the level keeps the
    // unrotated one.
    XpRectTemplate<long> rect = level->m_hdImageRect;
    if (const XpSharedPtr<HfPixmap> pixmap = GetPixmap(type, resolution))
        rect.RotateRect(pixmap->GetRotateDirection(), level->m_imageSize.w, level->m_imageSize.h);
    return rect;
}

long HfImage::GetEdgeMargin(hfImageResolution resolution) const
{
    const ResolutionPixmaps* level = findLevel(resolution);
    return level ? level->m_edgeMargin : 0;
}

namespace
{
// Scales coordinates of one level into another level of the same pixmap type, horizontal ones by the
// widths and vertical ones by the heights; nothing is written unless every one converts.
bool scaleBetweenLevels(const HfImage& image, hfPixmapType type, hfImageResolution from, hfImageResolution to,
                        std::initializer_list<long*> horizontal, std::initializer_list<long*> vertical)
{
    // Both levels need a pixmap of this type, since the scale comes from the pixmaps' own widths
    // and heights.
    const XpSharedPtr<HfPixmap> source = image.GetPixmap(type, from);
    const XpSharedPtr<HfPixmap> destination = image.GetPixmap(type, to);
    if (!source || !destination)
        return false;
    const long sourceMargin = image.GetEdgeMargin(from);
    const long destinationMargin = image.GetEdgeMargin(to);
    // The two lists together may hold no more than four pointers, as nothing below checks the
    // count.
    long scaled[4]; // a rectangle's four sides at the most
    std::size_t n = 0;
    for (long* x : horizontal)
    {
        scaled[n] = *x;
        if (!ScaleCoordinate(scaled[n++], source->Width(), sourceMargin, destination->Width(), destinationMargin))
            return false;
    }
    for (long* y : vertical)
    {
        scaled[n] = *y;
        if (!ScaleCoordinate(scaled[n++], source->Height(), sourceMargin, destination->Height(), destinationMargin))
            return false;
    }
    // Values are written back in the order they were collected, horizontal before vertical. Doing
    // it after both loops keeps a rectangle from ending up half converted.
    std::size_t i = 0;
    for (long* x : horizontal)
        *x = scaled[i++];
    for (long* y : vertical)
        *y = scaled[i++];
    return true;
}
} // namespace

bool HfImage::ConvertRectBetweenResolutions(XpRectTemplate<long>& rect, hfPixmapType type, hfImageResolution from,
                                            hfImageResolution to) const
{
    // With equal resolutions this succeeds without looking for a pixmap; otherwise false means
    // that the rectangle is unchanged.
    return from == to ||
           scaleBetweenLevels(*this, type, from, to, {&rect.left, &rect.right}, {&rect.top, &rect.bottom});
}

bool HfImage::ConvertPointBetweenResolutions(XpPointTemplate<long>& point, hfPixmapType type,
                                             hfImageResolution from, hfImageResolution to) const
{
    return from == to || scaleBetweenLevels(*this, type, from, to, {&point.x}, {&point.y});
}

XpHistogram& HfImage::GetHistogram(xpHistogramType type)
{
    // Hands out the live histogram without taking m_histogramLock; where counts may still be
    // added, CopyHistogram is the one to use. The mask keeps the index within 0 to 3, so 5 would
    // select entry 1.
    return m_histograms[static_cast<unsigned>(type) & 3];
}

XpHistogram& HfImage::GetSelectedAreaHistogram(xpHistogramType type)
{
    return m_selectedAreaHistograms[static_cast<unsigned>(type) & 3];
}

void HfImage::ClearHistogram()
{
    const std::lock_guard<std::mutex> hold(m_histogramLock);
    for (XpHistogram& histogram : m_histograms)
        histogram.Clear();
}

void HfImage::ClearSelectedAreaHistogram()
{
    const std::lock_guard<std::mutex> hold(m_histogramLock);
    for (XpHistogram& histogram : m_selectedAreaHistograms)
        histogram.Clear();
}

// Adds a whole set of counts under one lock. A reader that copies one type per call can still have
// a set arrive between two of its calls.
void HfImage::AddHistograms(const XpHistogram (&counts)[xpHistogramTypeCount])
{
    const std::lock_guard<std::mutex> hold(m_histogramLock);
    for (int i = 0; i < xpHistogramTypeCount; ++i)
        m_histograms[i].AddHistogram(counts[i]);
}

void HfImage::AddSelectedAreaHistograms(const XpHistogram (&counts)[xpHistogramTypeCount])
{
    const std::lock_guard<std::mutex> hold(m_histogramLock);
    for (int i = 0; i < xpHistogramTypeCount; ++i)
        m_selectedAreaHistograms[i].AddHistogram(counts[i]);
}

XpHistogram HfImage::CopyHistogram(xpHistogramType type) const
{
    const std::lock_guard<std::mutex> hold(m_histogramLock);
    // The returned copy is made before the guard is destroyed, so no addition can fall in the
    // middle of it.
    return m_histograms[static_cast<unsigned>(type) & 3];
}

XpHistogram HfImage::CopySelectedAreaHistogram(xpHistogramType type) const
{
    const std::lock_guard<std::mutex> hold(m_histogramLock);
    return m_selectedAreaHistograms[static_cast<unsigned>(type) & 3];
}

void HfImage::SetDevelopmentParameters(const HfDevelopmentParameters& parameters)
{
    m_developmentParameters = parameters;
}

// The transaction pointers have their own lock because one thread may replace a pointer while
// another copies it; the getters return a copy that stays usable after the lock is released.
void HfImage::SetConvertTransaction(XpSharedPtr<HfTransaction> transaction)
{
    const std::lock_guard<std::mutex> hold(m_transactionLock);
    m_convertTransaction = transaction;
}

XpSharedPtr<HfTransaction> HfImage::GetConvertTransaction() const
{
    const std::lock_guard<std::mutex> hold(m_transactionLock);
    return m_convertTransaction;
}

void HfImage::SetHistogramTransaction(XpSharedPtr<HfTransaction> transaction)
{
    const std::lock_guard<std::mutex> hold(m_transactionLock);
    m_histogramTransaction = transaction;
}

XpSharedPtr<HfTransaction> HfImage::GetHistogramTransaction() const
{
    const std::lock_guard<std::mutex> hold(m_transactionLock);
    return m_histogramTransaction;
}

// Makes the other image a twin of this one, overwriting its levels, histograms, transactions and
// development parameters. Nothing happens if this image is already linked or is given itself.
void HfImage::LinkedImage(HfImage& other)
{
    if (IsLinked() || &other == this)
        return;
    // Copies the geometry, but only the pointers to the pixmaps, so both images refer to the same
    // pixel data. A pixmap added to one map later does not appear in the other.
    other.m_resolutions = m_resolutions;
    {
        // One lock at a time: the two images' locks are never held together.
        XpHistogram histograms[xpHistogramTypeCount];
        XpHistogram selected[xpHistogramTypeCount];
        {
            const std::lock_guard<std::mutex> hold(m_histogramLock);
            for (int i = 0; i < xpHistogramTypeCount; ++i)
            {
                histograms[i] = m_histograms[i];
                selected[i] = m_selectedAreaHistograms[i];
            }
        }
        const std::lock_guard<std::mutex> hold(other.m_histogramLock);
        for (int i = 0; i < xpHistogramTypeCount; ++i)
        {
            other.m_histograms[i] = histograms[i];
            other.m_selectedAreaHistograms[i] = selected[i];
        }
    }
    // Each getter has released this image's lock by the time the setter takes the other's.
    other.SetConvertTransaction(GetConvertTransaction());
    other.SetHistogramTransaction(GetHistogramTransaction());
    other.m_developmentParameters = m_developmentParameters;
    m_linkedImage = &other;
    other.m_linkedImage = this;
}

// Ends the link on both sides. Only this image loses its transactions and receives clones; the
// other keeps the pixmaps and transactions it had.
void HfImage::UnlinkedImage(bool keepShared)
{
    if (!IsLinked())
        return;
    // The partner's pointer has to be cleared first, as the next line gives up the way to reach
    // it.
    m_linkedImage->m_linkedImage = nullptr;
    m_linkedImage = nullptr;
    SetConvertTransaction(XpSharedPtr<HfTransaction>());
    SetHistogramTransaction(XpSharedPtr<HfTransaction>());
    // With keepShared the pixmaps stay common to both images even though the link is gone.
    if (keepShared)
        return;
    for (auto& [resolution, level] : m_resolutions)
        clonePrivateChain(level);
}

// Replaces the chain that ends in the pixmap to render with clones of its own. The original is not
// cloned and stays shared, and a level with only an original is left as it is.
void HfImage::clonePrivateChain(ResolutionPixmaps& level)
{
    const XpSharedPtr<HfPixmap> renderer = ChainEnd(level.m_pixmaps);
    // The chain from the end down to the original: clones are made before anything is replaced, so
    // a clone that cannot be made leaves no half-private chain behind.
    std::vector<XpSharedPtr<HfPixmap>> derived;
    std::vector<XpSharedPtr<HfPixmap>> clones;
    XpSharedPtr<HfPixmap> original;
    for (XpSharedPtr<HfPixmap> step = renderer; step; step = step->GetConvertSource())
    {
        if (step->IsOriginal())
        {
            original = step;
            break;
        }
        // The two lists run in parallel from the end of the chain toward the original, so entry i
        // + 1 is the source of entry i.
        derived.push_back(step);
        clones.push_back(step->Clone());
    }
    for (std::size_t i = 0; i < clones.size(); ++i)
    {
        if (!clones[i])
        {
            // Out of memory: the derived pixmaps must not stay shared with the other image; without
            // them the next conversion request makes the chain anew.
            for (const XpSharedPtr<HfPixmap>& pixmap : derived)
                level.m_pixmaps.erase(pixmap->GetPixmapType());
            return;
        }
    }
    for (std::size_t i = 0; i < clones.size(); ++i)
    {
        // A clone must point to the cloned source, or it would still be converted from a shared
        // pixmap. For C made from B and B from A, the clone of C gets the clone of B, and the
        // clone of B gets A itself.
        const XpSharedPtr<HfPixmap> source = i + 1 < clones.size() ? clones[i + 1] : original;
        clones[i]->SetConvertSource(source);
        level.m_pixmaps[clones[i]->GetPixmapType()] = clones[i];
    }
}

// HfImageInformation ---------------------------------------------------------------------------------------

HfImageInformation::HfImageInformation() = default;

HfImageInformation::~HfImageInformation() = default;

void HfImageInformation::SetOriginalDevelopmentParameters(const HfDevelopmentParameters& parameters)
{
    m_originalDevelopmentParameters = parameters;
}

// HfImageSelection -----------------------------------------------------------------------------------------

void HfImageSelection::SetSelection(hfImageType type, const XpRectTemplate<long>& rect)
{
    m_selected = true;
    m_selection = rect;
    m_selectedImageType = type;
}

// The rectangle keeps its old value; m_selected tells whether it counts.
void HfImageSelection::ClearSelection()
{
    m_selected = false;
    m_selectedImageType = hfImageTypeNone;
}
