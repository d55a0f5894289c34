// The picture a version record keeps of the developed image: its size from the camera's maker note,
// else 1080 high, a wide size cut from a taller resize, and sizes from the file believed only within
// bounds.

#include "HfDocument.h"
#include "HfImage.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "XpTiffTag.h"
#include "XpTiffTagIFD.h"
#include "XpTiffTagManager.h"
#include "support/HfConverterTabs.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The maker note entry the cases below write as two longs, height at index 0 and width at index 1.
constexpr unsigned short kTagThumbnailSize = 0xB02C;

class VersionThumbnail : public hftest::ConverterTabs
{
protected:
    // A shown raw file at full size whose display cache is 600 x 400.
    XpSharedPtr<HfDocument> ShowRaw()
    {
        // Set before the file is shown, because the mode in force then decides whether it is read
        // thinned.
        HfGetApplication()->SetCurrentMabikiMode(0);
        XpSharedPtr<HfDocument> document = Show(Write("DSC00001.ZRW", hftest::ThreeVersionZrw(600, 400, 160, 120)));
        if (!document)
            return document;
        // A cache made by hand fixes the source at 600 x 400, a ratio of 1.5, so the expected
        // sizes don't depend on a conversion having run.
        XpSharedPtr<HfPixmap> cache(new HfPixmapCache(hfPixmapTypeCache7));
        // EXPECT and not ASSERT here: a fatal gtest assertion returns without a value, which this
        // function's return type doesn't allow.
        EXPECT_EQ(cache->Create(600, 400), 0);
        EXPECT_EQ(HfTileManager::CreateTileArray(cache, XpSizeTemplate<long>(256, 256), cache->GetTileArray(), 0), 0);
        document->GetImage(hfImageTypeMain)->SetPixmap(cache, hfImageResolutionConverterFull);
        return document;
    }
    static std::string SizeOf(const XpSharedPtr<XpPixmapCache>& pixmap)
    {
        // A missing thumbnail becomes a word of its own, so one string comparison covers both a
        // wrong size and no picture.
        return pixmap ? std::to_string(pixmap->Width()) + "x" + std::to_string(pixmap->Height()) : "empty";
    }
};

TEST_F(VersionThumbnail, SizeFromTheMakerNoteOrTheRulesWithoutIt)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    const XpSharedPtr<XpTiffTagManager> tags = document->GetImageInformation()->GetTiffTagManager();
    ASSERT_TRUE(tags);
    XpTiffTagIFD* makerNote = tags->GetMakerNoteIFD();
    ASSERT_NE(makerNote, nullptr);
    // The file must come without the entry, or the first case would not test the rules for a
    // missing size.
    ASSERT_FALSE(makerNote->ExistsTag(kTagThumbnailSize, false));

    struct Case
    {
        const char* what;
        bool tagged;
        // Height before width, the order in the entry, while the expected text is width x height.
        unsigned long height, width;
        const char* size;
    };
    // Without a usable size the width follows the cache: 1080 * 600 / 400 = 1620. 1920 / 1080 is
    // about 1.78 and so above 1.7, 1616 / 1080 about 1.50 and below it. At the cache's ratio a
    // width of 1920 needs 1280 lines, more than the 1080 kept. The negative sides are -1 and -256
    // when read as signed 32-bit values. Every refused size gives the same result as no entry at
    // all.
    const Case cases[] = {
        {"no size tag: 1080 high, the display aspect kept", false, 0, 0, "1620x1080"},
        {"wider than 1.7: cut from a taller resize", true, 1080, 1920, "1920x1080"},
        {"narrower: resized to the size as it is", true, 1080, 1616, "1616x1080"},
        {"a hostile huge size", true, 65535, 65535, "1620x1080"},
        {"a zero size", true, 0, 0, "1620x1080"},
        {"a negative size", true, 0xFFFFFFFFul, 0xFFFFFF00ul, "1620x1080"},
        {"one side zero", true, 1080, 0, "1620x1080"},
        {"a side beyond 8192", true, 100, 8193, "1620x1080"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one maker note, so the entry of the case before is taken out first.
        // There is at most one, since each case adds no more than that.
        for (unsigned long i = 0; i < makerNote->GetTagDataCount(); ++i)
        {
            if (makerNote->GetTagData(i)->GetTag() == kTagThumbnailSize)
                makerNote->RemoveTagData(i);
        }
        if (c.tagged)
        {
            auto* size = new XpTiffTagData<XpTiffTagTypeLong>(kTagThumbnailSize, 2);
            size->SetData(static_cast<XpTiffTagData<XpTiffTagTypeLong>::value_type>(c.height), 0);
            size->SetData(static_cast<XpTiffTagData<XpTiffTagTypeLong>::value_type>(c.width), 1);
            ASSERT_GE(makerNote->AddTagData(size), 0);
        }
        EXPECT_EQ(SizeOf(document->CreateVersionThumbnail()), c.size);
    }

    // Without a tag tree the size is fixed.
    document->GetImageInformation()->SetTiffTagManager(XpSharedPtr<XpTiffTagManager>());
    // 1616 and not 1620: this fallback is told apart from the one for a maker note that merely
    // lacks the entry. The local tags pointer keeps the tree alive while the document is without
    // it.
    EXPECT_EQ(SizeOf(document->CreateVersionThumbnail()), "1616x1080");
    document->GetImageInformation()->SetTiffTagManager(tags);
}

TEST_F(VersionThumbnail, NothingWithoutADisplayCacheOrARawFile)
{
    const XpSharedPtr<HfDocument> document = ShowRaw();
    ASSERT_TRUE(document);
    // Takes away the cache ShowRaw put in, leaving a raw file that is still shown but has nothing
    // to make the picture from.
    document->GetImage(hfImageTypeMain)->RemovePixmap(hfPixmapTypeCache7, hfImageResolutionConverterFull);
    EXPECT_EQ(SizeOf(document->CreateVersionThumbnail()), "empty");

    const XpSharedPtr<HfDocument> jpeg = Show(Write("photo.JPG", rawfixture::SolidJpeg(64, 48, {10, 200, 30})));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(SizeOf(jpeg->CreateVersionThumbnail()), "empty");
}

} // namespace
