/*
 * Writes a first-generation ZRW as bytes, with tag words computed by a formula so that a test can
 * work out what it should find. MakeFirstGen lays the TIFF out twice: the first pass yields the
 * table sizes and mode IFD offsets, the second stores them, and the packed strip then goes behind
 * the tables. This works only while both passes produce the same layout, which is checked before
 * the strip is added. The tag tables and FirstGenWord decide the contents of the camera and mode
 * IFDs.
 */
#include "FirstGenFixture.h"

#include <stdexcept>

namespace rawfixture
{

namespace
{

// Main camera tags as word arrays: tag, words.
const std::pair<uint16_t, int> kMainTags[] = {
    {0x7300, 4}, {0x7301, 1}, {0x7302, 4},  {0x7303, 4}, {0x7304, 4}, {0x7305, 3}, {0x7306, 4},
    {0x7307, 4}, {0x7308, 8}, {0x7320, 80}, {0x7321, 1}, {0x7322, 1}, {0x7323, 1}};
// Mode tags; 0x7630..0x7633 are the gamma tables.
const std::pair<uint16_t, int> kModeTags[] = {{0x7600, 12}, {0x7609, 8},  {0x760A, 8},  {0x760B, 8},
                                              {0x760C, 8},  {0x760D, 8},  {0x7630, 96}, {0x7631, 96},
                                              {0x7632, 96}, {0x7633, 80}, {0x7755, 2}};

// Mode 0 stands for the camera IFD itself; mode IFDs use their index plus 1, so the same tag and
// word differ between modes.
std::vector<uint16_t> Words(uint16_t tag, int count, int mode)
{
    std::vector<uint16_t> w(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k)
        w[size_t(k)] = FirstGenWord(tag, k, mode);
    return w;
}

} // namespace

uint16_t FirstGenWord(uint16_t tag, int word, int mode)
{
    // Gamma entries stay 12-bit; the rest distinct per tag, word and mode, never 0 (0x7308 4..7 nonzero:
    // the camera shot in colour).
    if (tag >= 0x7630 && tag <= 0x7633)
        return uint16_t(((tag - 0x7630) * 700 + word * 11 + mode * 37 + 1) & 0x0FFF);
    // For example, word 4 of 0x7308 in the camera IFD is 512 + 8 * 24 + 4 * 3 = 716. In the gamma
    // branch above, word 2 of 0x7631 in the first mode is 700 + 22 + 37 + 1 = 760.
    return uint16_t(0x0200 + (tag & 0xFF) * 24 + word * 3 + mode * 401);
}

Bytes MakeFirstGen(FirstGenFile const& desc, FirstGenExpected* expected)
{
    // Samples and strip are made once, outside the passes, so that expected->samples12 is exactly
    // what was packed.
    const std::vector<uint16_t> samples = Scene(desc.width, desc.height, 12, 4, desc.sceneSeed);
    const Bytes strip = EncodePacked12(samples);

    // One layout pass. It returns the file without its strip, together with the offsets of the
    // mode IFDs; these are what the next pass needs as modeOffsets. Whatever differs between
    // passes may change stored numbers but not the number or size of entries.
    auto build = [&](uint32_t stripAt, std::vector<uint32_t> const& modeOffsets, std::vector<int>* modeIfds)
    {
        TiffLayout layout(false);
        const int ifd0 = layout.AddIfd();
        const int ifd1 = layout.AddIfd();
        const int exif = layout.AddIfd();
        const int maker = layout.AddIfd();
        const int camera = layout.AddIfd();
        // Both passes share this vector, so it must be emptied or the second pass would add its
        // handles behind the first's.
        modeIfds->clear();
        for (size_t i = 0; i < desc.modes.size(); ++i)
            modeIfds->push_back(layout.AddIfd());
        const int raw = layout.AddIfd(true);
        const int preview = layout.AddBlob(Jpegish(3000, 0x21));
        const int thumbnail = layout.AddBlob(Jpegish(700, 0x43));

        layout.Ascii(ifd0, 271, "Tavu");
        layout.Ascii(ifd0, 272, desc.model);
        layout.Short(ifd0, 274, {desc.orientation});
        layout.Ascii(ifd0, 305, desc.software);
        layout.Ascii(ifd0, 306, "2026:03:04 05:06:07");
        layout.SubIfd(ifd0, 330, raw);
        layout.BlobRef(ifd0, 513, preview);
        layout.Long(ifd0, 514, {3000});
        layout.SubIfd(ifd0, 34665, exif);
        // Without the pointer the camera IFD is still laid out and filled, but IFD0 no longer
        // leads to it.
        if (desc.cameraIfd)
            layout.SubIfd(ifd0, 50740, camera);
        layout.SetNext(ifd0, ifd1);
        layout.Short(ifd1, 259, {6});
        layout.BlobRef(ifd1, 513, thumbnail);
        layout.Long(ifd1, 514, {700});

        layout.Long(raw, 256, {uint32_t(desc.width)});
        layout.Long(raw, 257, {uint32_t(desc.height)});
        layout.Short(raw, 258, {desc.bitsPerSample});
        layout.Short(raw, 259, {1});
        // Just the stored offset moves by the delta. The strip itself stays at stripAt, which is
        // also what expected->stripOffset reports.
        layout.Long(raw, 273, {uint32_t(int64_t(stripAt) + desc.stripOffsetDelta)});
        layout.Long(raw, 279, {uint32_t(strip.size())});
        layout.Undefined(raw, 33422, {desc.cfa[0], desc.cfa[1], desc.cfa[2], desc.cfa[3]}, 1);

        layout.Short(exif, 34855, {200});
        layout.Ascii(exif, 36867, "2026:03:04 05:06:07");
        layout.Short(exif, 37385, {0x0010});
        layout.EmbeddedIfd(exif, 37500, maker);
        layout.Short(maker, 0xA403, {0});
        layout.Ascii(maker, 0xB020, desc.asShot);

        for (auto const& [tag, count] : kMainTags)
            layout.Short(camera, tag, Words(tag, count, 0));
        for (int k = 0; k < desc.sharedStripValues; ++k)
            layout.Raw(camera, uint16_t(0x7490 + k), 7, uint32_t(strip.size()), stripAt);
        std::vector<uint32_t> list(desc.modeCountOverride >= 0 ? size_t(desc.modeCountOverride)
                                                               : desc.modes.size());
        // The first pass has no offsets yet and stores zeros, keeping the list at its final
        // length. Later, offsets repeat when more modes are claimed than exist: two modes claimed
        // as three give a, b, a.
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = modeOffsets.empty() ? 0 : modeOffsets[i % modeOffsets.size()];
        // With no modes, or an override of 0, the tag is left out altogether.
        if (!list.empty())
            layout.Long(camera, 0x74C0, list);
        for (size_t i = 0; i < desc.modes.size(); ++i)
        {
            const int m = (*modeIfds)[i];
            layout.Ascii(m, 0x7770, desc.modes[i].name);
            layout.Short(m, 0x7771, {desc.modes[i].space});
            for (auto const& [tag, count] : kModeTags)
                layout.Short(m, tag, Words(tag, count, int(i) + 1));
        }
        Bytes out = layout.Build();
        std::vector<uint32_t> at;
        for (int m : *modeIfds)
            at.push_back(layout.IfdOffset(m));
        return std::make_pair(std::move(out), at);
    };

    std::vector<int> modeIfds;
    auto first = build(0, {}, &modeIfds);
    // Rounds up to an even offset: tables of 5001 bytes put the strip at 5002, and the resize
    // below fills the gap with a zero.
    const uint32_t stripAt = uint32_t((first.first.size() + 1) & ~size_t(1));
    auto second = build(stripAt, first.second, &modeIfds);
    // If an IFD had moved, the mode offsets just written would point to the wrong places; if the
    // tables had grown past stripAt, the resize would cut them off.
    if (second.second != first.second || second.first.size() > stripAt)
        throw std::logic_error("first-generation layout moved between passes");
    Bytes file = std::move(second.first);
    file.resize(stripAt, 0);
    file.insert(file.end(), strip.begin(), strip.end());
    if (expected != nullptr)
    {
        expected->samples12 = samples;
        expected->stripOffset = stripAt;
        expected->stripBytes = uint32_t(strip.size());
    }
    return file;
}

} // namespace rawfixture
