/*
 * Builds small little-endian TIFF files around real JPEGs and reads their JPEG slots back. The
 * picture functions pass a per-pixel colour function to EncodeJpeg, and their output can serve as
 * the slot contents of a NailFile. MakeNailFile turns that description into IFDs, fields and blobs
 * of a TiffLayout and builds the layout twice, because one field needs an offset that only a
 * finished build yields. JpegSlot works on the bytes alone, so a test can compare the slots before
 * and after an edit.
 */
#include "NailFixture.h"

#include "LeBytes.h"

namespace rawfixture
{

namespace
{

// Pads with zeros up to the slot size and never cuts: a slot of 0, or one smaller than the
// content, gives the content's own size. With 300 bytes, a slot of 1000 gives 1000 bytes and a
// slot of 100 gives 300.
Bytes Slot(Bytes const& content, uint32_t slot)
{
    Bytes out = content;
    if (slot > out.size())
        out.resize(slot, 0);
    return out;
}

} // namespace

Bytes SolidJpeg(int width, int height, Rgb colour, int quality)
{
    return EncodeJpeg(width, height, quality, [&](int, int) { return colour; });
}

Bytes QuadrantJpeg(int width, int height, int quality)
{
    return EncodeJpeg(width, height, quality,
                      [&](int x, int y)
                      {
                          // Odd sizes give the extra column or row to the right or bottom half: at
                          // width 5 the left half is columns 0 and 1.
                          const bool right = x >= width / 2, bottom = y >= height / 2;
                          if (!right && !bottom)
                              return Rgb{255, 0, 0};
                          if (right && !bottom)
                              return Rgb{0, 255, 0};
                          if (!right)
                              return Rgb{0, 0, 255};
                          return Rgb{255, 255, 255};
                      });
}

Bytes LetterboxJpeg(int width, int height, int bars, int quality)
{
    return EncodeJpeg(width, height, quality,
                      [&](int, int y) {
                          // At height 120 with 10 bars, rows 0 to 9 and 110 to 119 are black. Bars
                          // of half the height or more leave no grey at all.
                          return y < bars || y >= height - bars ? Rgb{0, 0, 0} : Rgb{128, 128, 128};
                      });
}

Bytes NoisyJpeg(int width, int height, uint32_t seed, int quality)
{
    return EncodeJpeg(width, height, quality,
                      [&](int x, int y)
                      {
                          // Hashes position and seed instead of stepping a generator, so a pixel's
                          // colour does not depend on the order in which the encoder asks for it.
                          // The unsigned products wrap by design.
                          uint32_t h = seed ^ (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u);
                          h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12, h *= 0x297A2D39u, h ^= h >> 15;
                          return Rgb{uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16)};
                      });
}

std::vector<HistoryTag> SaneVersionTags(int salt)
{
    std::vector<HistoryTag> tags = DistinctVersionTags(salt);
    for (HistoryTag& t : tags)
    {
        if (t.tag == 0x8000 || t.tag == 0x8001)
            t.values = {2}; // Standard; Normal
        else if (t.tag == 0x8002)
            t.values = {uint32_t(1 + salt % 3)}; // as shot, colour temperature, grey point
    }
    return tags;
}

Bytes MakeNailFile(NailFile const& d)
{
    Bytes file;
    uint32_t developmentAt = 0;
    // Two passes: 50740 holds the development IFD's offset as four bytes, known after the first.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Both passes must add the same items in the same order. Only the four bytes of 50740
        // differ between them, and these take no room outside the entry, so the offset found in
        // the first pass still holds in the second.
        TiffLayout layout(false);
        const int ifd0 = layout.AddIfd();
        // An index of -1 marks a part that is left out; the fields that belong to it are skipped
        // below.
        const int ifd1 = d.ifd1 ? layout.AddIfd() : -1;
        const int raw = d.rawWidth != 0 ? layout.AddIfd() : -1;
        // With valueInGap the Exif IFD goes behind the blobs. It is added before the development
        // IFD, and that order puts it between the thumbnail slot and the development IFD.
        const int exif = layout.AddIfd(d.valueInGap);
        const int maker = layout.AddIfd();
        const int application = layout.AddIfd();
        const int screen = d.screennail.empty() ? -1 : layout.AddBlob(Slot(d.screennail, d.screenSlot));
        const int thumb = d.thumbnail.empty() ? -1 : layout.AddBlob(Slot(d.thumbnail, d.thumbSlot));
        // Blobs are laid out in the order they were added, so this one follows the thumbnail slot.
        // No field refers to it, which makes its bytes free space.
        if (d.gap != 0 && !d.valueInGap)
            layout.AddBlob(Bytes(d.gap, 0));
        const int development = d.developmentInfo ? layout.AddIfd(true) : -1;

        layout.Ascii(ifd0, 271, "TAVU");
        layout.Ascii(ifd0, 272, d.model);
        if (!d.software.empty())
            layout.Ascii(ifd0, 305, d.software);
        if (d.orientation != 0)
            layout.Short(ifd0, 274, {d.orientation});
        if (d.width != 0)
        {
            layout.Long(ifd0, 256, {d.width});
            layout.Long(ifd0, 257, {d.height});
        }
        layout.Ascii(ifd0, 306, "2024:05:06 07:08:09");
        if (screen >= 0)
        {
            layout.BlobRef(ifd0, 513, screen);
            // The stored length is that of the whole slot with its padding, not of the JPEG
            // inside.
            layout.Long(ifd0, 514, {uint32_t(Slot(d.screennail, d.screenSlot).size())});
        }
        if (raw >= 0)
        {
            layout.SubIfd(ifd0, 330, raw);
            layout.Long(raw, 256, {d.rawWidth});
            layout.Long(raw, 257, {d.rawHeight});
        }
        layout.SubIfd(ifd0, 34665, exif);
        // Written as a raw value because SubIfd would store a count of 1, not four bytes. It is 0
        // in the first pass.
        if (development >= 0)
            layout.Raw(ifd0, 50740, 1, 4, developmentAt);
        if (ifd1 >= 0)
        {
            layout.SetNext(ifd0, ifd1);
            layout.Short(ifd1, 259, {6});
            if (d.orientation != 0)
                layout.Short(ifd1, 274, {d.orientation});
            layout.Ascii(ifd1, 306, "2024:05:06 07:08:09");
            if (thumb >= 0)
            {
                layout.BlobRef(ifd1, 513, thumb);
                layout.Long(ifd1, 514, {uint32_t(Slot(d.thumbnail, d.thumbSlot).size())});
            }
        }
        layout.Ascii(exif, 36867, d.dateTimeOriginal);
        // Laid out behind the slots, this IFD and its value sit in the gap before the development IFD.
        if (d.valueInGap)
            layout.Undefined(exif, 0xA500, Bytes(d.gap != 0 ? d.gap : 70000, 0x5A));
        layout.EmbeddedIfd(exif, 37500, maker);
        layout.Undefined(maker, 0xB000, {3, 1, 0, 0});
        if (d.makerModel >= 0)
            layout.Short(maker, 0xB001, {uint16_t(d.makerModel)});
        if (d.makerSize[0] != 0 || d.makerSize[1] != 0)
            layout.Long(maker, 0xB02B, {d.makerSize[0], d.makerSize[1]});
        if (development >= 0)
        {
            layout.SubIfd(development, 0x7240, application);
            layout.Long(development, 0x7241, {0});
        }
        layout.Short(application, 0x0001, {0});
        file = layout.Build();
        // IfdOffset is asked only after Build, which is what assigns the positions.
        if (development >= 0)
            developmentAt = layout.IfdOffset(development);
    }
    return file;
}

std::pair<uint32_t, uint32_t> JpegSlot(Bytes const& file, int n)
{
    // The header holds the first IFD's offset at byte 4. The link to the next IFD follows the
    // 2-byte count and the 12-byte entries; a link of 0 ends the chain, so a larger `n` gives {0,
    // 0}.
    uint32_t ifd = Get32(file, 4);
    for (int i = 0; i < n && ifd != 0; ++i)
        ifd = Get32(file, ifd + 2 + 12 * size_t(Get16(file, ifd)));
    if (ifd == 0)
        return {0, 0};
    uint32_t offset = 0, length = 0;
    for (uint16_t i = 0, count = Get16(file, ifd); i < count; ++i)
    {
        // In an entry the tag is at byte 0 and the value at byte 8. Both values are read as
        // 32-bit, which fits the LONG fields written above.
        const size_t e = ifd + 2 + 12 * size_t(i);
        if (Get16(file, e) == 513)
            offset = Get32(file, e + 8);
        if (Get16(file, e) == 514)
            length = Get32(file, e + 8);
    }
    return {offset, length};
}

} // namespace rawfixture
