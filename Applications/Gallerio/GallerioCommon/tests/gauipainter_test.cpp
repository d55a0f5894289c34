#include "GaControlTestSupport.h"
#include "GaIconManager.h"
#include "GaUIPainter.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "GfPainter.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/StandardFolders.h"

namespace
{

using gatest::BitmapPainter;

std::unique_ptr<plat::Bitmap> whiteBitmap()
{
    return plat::Bitmap::Create(40, 40, 40 * 4, true, 255);
}

QColor pixel(const plat::Bitmap& bitmap, int x, int y)
{
    return bitmap.Image().pixelColor(x, y);
}

// A 10 x 10 opaque red square in a resources folder of the test's own.
class PainterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/gapainter-XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        m_file = m_folder + "/Square.PNG";
        QImage square(10, 10, QImage::Format_RGBA8888);
        square.fill(QColor(255, 0, 0));
        ASSERT_TRUE(square.save(QString::fromStdString(m_file), "PNG"));
        plat::SetResourceFolderOverride(m_folder);
    }
    void TearDown() override
    {
        plat::SetResourceFolderOverride(std::string());
        ::unlink(m_file.c_str());
        ::rmdir(m_folder.c_str());
    }

    // The square drawn at (5, 5) scaled to 20 x 20: inside red over white at the given opacity,
    // outside untouched.
    static void expectSquare(const plat::Bitmap& bitmap, int alpha)
    {
        const int other = 255 - alpha;
        for (const auto& [x, y] : {std::pair{5, 5}, std::pair{24, 24}, std::pair{15, 10}})
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const QColor inside = pixel(bitmap, x, y);
            EXPECT_EQ(inside.red(), 255);
            EXPECT_NEAR(inside.green(), other, 1);
            EXPECT_NEAR(inside.blue(), other, 1);
        }
        for (const auto& [x, y] : {std::pair{4, 4}, std::pair{25, 15}, std::pair{15, 25}, std::pair{0, 39}})
            EXPECT_EQ(pixel(bitmap, x, y), QColor(255, 255, 255)) << x << "," << y;
    }

    std::string m_folder;
    std::string m_file;
};

TEST_F(PainterTest, ResourceImagesDrawScaledWithConstantOpacity)
{
    // Case does not matter, as for the program's other resources.
    GaUIPainterPixmap native(XpStringT<char>("square.png"));
    GaUIPainterXpPixmap program(XpStringT<char>("Square.PNG"));
    for (const GaUIPainter* painter :
         {static_cast<const GaUIPainter*>(&native), static_cast<const GaUIPainter*>(&program)})
    {
        EXPECT_EQ(painter->Width(), 10);
        EXPECT_EQ(painter->Height(), 10);
    }

    for (int alpha : {255, 128})
    {
        SCOPED_TRACE(alpha);
        // The native painter draws into the current context, whatever painter it is given.
        auto target = whiteBitmap();
        {
            plat::DrawingContext context(*target);
            const plat::CurrentContextScope current(&context);
            native.Draw(static_cast<GfPainter*>(nullptr), 5, 5, 20, 20, static_cast<unsigned char>(alpha));
        }
        expectSquare(*target, alpha);

        auto viaPainter = whiteBitmap();
        {
            BitmapPainter painter(*viaPainter);
            program.Draw(&painter, 5, 5, 20, 20, static_cast<unsigned char>(alpha));
        }
        expectSquare(*viaPainter, alpha);
    }
}

TEST_F(PainterTest, MissingImagesGiveEmptyPaintersThatDrawNothing)
{
    GaUIPainterPixmap native(XpStringT<char>("Absent.PNG"));
    GaUIPainterXpPixmap program(XpStringT<char>("Absent.PNG"));
    GaUIPainterXpPixmap empty;
    for (const GaUIPainter* painter :
         {static_cast<const GaUIPainter*>(&native), static_cast<const GaUIPainter*>(&program),
          static_cast<const GaUIPainter*>(&empty)})
    {
        EXPECT_EQ(painter->Width(), 0);
        EXPECT_EQ(painter->Height(), 0);
    }
    EXPECT_FALSE(program.ClonePixmap());
    EXPECT_FALSE(empty.ClonePixmap());

    auto target = whiteBitmap();
    {
        plat::DrawingContext context(*target);
        const plat::CurrentContextScope current(&context);
        native.Draw(0, 0, 40, 40, 255);
    }
    {
        BitmapPainter painter(*target);
        program.Draw(&painter, 0, 0, 40, 40, 255);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(pixel(*target, x, y), QColor(255, 255, 255)) << x << "," << y;

    // Without a current context the native painter has nowhere to draw and does nothing.
    GaUIPainterPixmap square(XpStringT<char>("Square"));
    square.Draw(0, 0, 10, 10, 255);
}

TEST_F(PainterTest, ClonedPixmapsAreDeepCopies)
{
    GaUIPainterXpPixmap loaded(XpStringT<char>("Square.PNG"));
    const XpSharedPtr<XpPixmapBase> copy = loaded.ClonePixmap();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Width(), 10);
    EXPECT_EQ(copy->Height(), 10);

    // A painter sharing a pixmap draws that pixmap; the clone does not follow later edits.
    GaUIPainterXpPixmap shared(copy);
    EXPECT_EQ(shared.Width(), 10);
    const XpSharedPtr<XpPixmapBase> second = shared.ClonePixmap();
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), copy.get());
    EXPECT_NE(second->m_data, copy->m_data);
    static_cast<unsigned char*>(copy->m_data)[0] = 7;
    EXPECT_EQ(static_cast<unsigned char*>(second->m_data)[0], 255);
}

TEST(IconSet, EveryTableTypeHasItsDrawnIcon)
{
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    GaIconManager* icons = GaIconManager::Instance();
    plat::SetResourceFolderOverride(std::string());
    ASSERT_EQ(icons, GaIconManager::Instance());

    // The sizes the tile drawing lays its rows and badges out by.
    struct Expected
    {
        long first;
        long last;
        long width;
        long height;
    };
    for (const Expected& e : {Expected{0, 1, 10, 10}, Expected{2, 7, 14, 14}, Expected{8, 16, 14, 14},
                              Expected{17, 36, 20, 14}, Expected{37, 37, 27, 14}})
    {
        for (long type = e.first; type <= e.last; ++type)
        {
            const XpSharedPtr<GaUIPainterPixmap> icon = icons->GetIcon(type);
            ASSERT_TRUE(icon) << type;
            EXPECT_EQ(icon->Width(), e.width) << type;
            EXPECT_EQ(icon->Height(), e.height) << type;
            // Each shows something over a mid-grey tile (the tens halves are light ink only).
            auto target = plat::Bitmap::Create(30, 14, 30 * 4, true);
            target->Image().fill(QColor(128, 128, 128));
            {
                plat::DrawingContext context(*target);
                const plat::CurrentContextScope current(&context);
                icon->Draw(0, 0, icon->Width(), icon->Height(), 255);
            }
            const QImage& drawn = target->Image();
            int inked = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    inked += drawn.pixelColor(x, y) != QColor(128, 128, 128) ? 1 : 0;
            EXPECT_GT(inked, 3) << type;
        }
    }
    // One painter per type, shared by every caller.
    EXPECT_EQ(icons->GetIcon(5).get(), icons->GetIcon(5).get());
    EXPECT_NE(icons->GetIcon(5).get(), icons->GetIcon(4).get());
    for (long outside : {38L, -1L, 1000L})
        EXPECT_FALSE(icons->GetIcon(outside)) << outside;
}

TEST(IconSet, TwoDigitHalvesCombineRightAligned)
{
    plat::SetResourceFolderOverride(XP_BUILD_RESOURCES_DIR);
    GaIconManager* icons = GaIconManager::Instance();
    plat::SetResourceFolderOverride(std::string());

    // 42: the units icon, then the tens icon over it, both ending at the same right edge. The tens
    // half leaves the units digit visible, and the result differs from 41 and from 32.
    const auto draw = [icons](int count)
    {
        auto target = plat::Bitmap::Create(30, 14, 30 * 4, true, 255);
        plat::DrawingContext context(*target);
        const plat::CurrentContextScope current(&context);
        for (long type : {static_cast<long>(count % 10 + 17), static_cast<long>(count / 10 + 27)})
        {
            const XpSharedPtr<GaUIPainterPixmap> icon = icons->GetIcon(type);
            icon->Draw(30 - icon->Width(), 0, icon->Width(), icon->Height(), 255);
        }
        return target->Image().copy();
    };
    const QImage fortyTwo = draw(42);
    EXPECT_NE(fortyTwo, draw(41));
    EXPECT_NE(fortyTwo, draw(32));
    // Left of the badge nothing is drawn.
    EXPECT_EQ(fortyTwo.pixelColor(5, 7), QColor(255, 255, 255));
}

} // namespace
