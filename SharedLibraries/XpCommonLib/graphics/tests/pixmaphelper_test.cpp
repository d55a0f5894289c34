/*
 * Writes small PNG files into the folder where resource lookup finds them, loads them back through
 * XpPixmapHelper and checks the pixels, or the null result for names and contents that must not
 * load. Each case records a file's path before creating it, and teardown, which gtest runs even
 * after a failed assertion, deletes what was recorded.
 */
#include "XpPixmapHelper.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "plat/StandardFolders.h"

namespace
{

// Resource images live in a "Resources" folder beside the program: the test puts its own there,
// under names of its process, and leaves the folder (cases run in parallel share it).
class PixmapHelperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = plat::ProgramFolder() + "/Resources";
        // A folder that already exists counts as success. Another error is fatal, and gtest then
        // skips the case's body.
        ASSERT_TRUE(::mkdir(m_folder.c_str(), 0700) == 0 || errno == EEXIST);
        m_name = "PixmapHelperTest-" + std::to_string(::getpid());
    }
    void TearDown() override
    {
        for (const std::string& file : m_files)
            ::unlink(file.c_str());
    }
    void save(const QImage& image, const std::string& fileName)
    {
        const std::string path = m_folder + "/" + fileName;
        // Recorded before saving, so a partly written file is removed too.
        m_files.push_back(path);
        ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    }

    std::string m_folder;
    std::string m_name;
    std::vector<std::string> m_files;
};

TEST_F(PixmapHelperTest, ResourceImagesLoadAsStraightRgbaPixmaps)
{
    QImage image(3, 2, QImage::Format_RGBA8888);
    image.fill(QColor(0, 0, 0, 0));
    // Premultiplied by 64/255, the red of 200 would come back as about 50, so the exact values
    // checked below tell the two forms apart.
    image.setPixelColor(0, 0, QColor(200, 100, 50, 64)); // kept unpremultiplied
    image.setPixelColor(2, 1, QColor(1, 2, 3, 255));
    // None of the three spellings requested below matches ".PNG" exactly, so lookup has to ignore
    // case even on a case-sensitive disk.
    save(image, m_name + ".PNG");

    // With or without the extension, in any case.
    for (const std::string& name : {m_name, m_name + ".png", m_name + ".Png"})
    {
        SCOPED_TRACE(name);
        std::unique_ptr<XpPixmapResource> pixmap(XpPixmapHelper::LoadFromResource(nullptr, name.c_str()));
        ASSERT_NE(pixmap, nullptr);
        ASSERT_EQ(pixmap->Width(), 3);
        ASSERT_EQ(pixmap->Height(), 2);
        const XpPixelRGBA<unsigned char>& first = pixmap->GetPlane0()->GetLine(0)[0];
        EXPECT_EQ(first.r, 200);
        EXPECT_EQ(first.g, 100);
        EXPECT_EQ(first.b, 50);
        EXPECT_EQ(first.a, 64);
        // The last pixel of the second row would be wrong if row order or row spacing were.
        const XpPixelRGBA<unsigned char>& last = pixmap->GetPlane0()->GetLine(1)[2];
        EXPECT_EQ(last.b, 3);
        EXPECT_EQ(last.a, 255);
        EXPECT_FALSE(static_cast<const XpBitmapImage*>(pixmap->GetPrivateHandle())->m_premultiplied);
    }
}

TEST_F(PixmapHelperTest, ImagesWithoutAlphaComeOutOpaque)
{
    QImage image(2, 2, QImage::Format_Indexed8);
    image.setColorTable({qRgb(10, 20, 30), qRgb(250, 0, 0)});
    // For an indexed image, fill and setPixel take table indexes: every pixel becomes (10, 20,
    // 30), then (1, 1) becomes (250, 0, 0).
    image.fill(0);
    image.setPixel(1, 1, 1);
    save(image, m_name + "-palette.png");
    std::unique_ptr<XpPixmapResource> pixmap(
        XpPixmapHelper::LoadFromResource(nullptr, (m_name + "-palette").c_str()));
    ASSERT_NE(pixmap, nullptr);
    const XpPixelRGBA<unsigned char>& p = pixmap->GetPlane0()->GetLine(1)[1];
    EXPECT_EQ(p.r, 250);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(pixmap->GetPlane0()->GetLine(0)[0].g, 20);
}

TEST_F(PixmapHelperTest, MissingOrUnreadableResourcesGiveNull)
{
    // Only the file's existence matters here, not its pixels: the "../Resources/" request below
    // needs a real target.
    save(QImage(1, 1, QImage::Format_RGBA8888), m_name + ".png");
    const std::string notImage = m_folder + "/" + m_name + "-text.png";
    m_files.push_back(notImage);
    FILE* f = std::fopen(notImage.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture", f);
    std::fclose(f);

    EXPECT_EQ(XpPixmapHelper::LoadFromResource(nullptr, (m_name + "-none").c_str()), nullptr);
    EXPECT_EQ(XpPixmapHelper::LoadFromResource(nullptr, (m_name + "-text").c_str()), nullptr);
    // Joined to the folder, this path would reach the image saved above, so null means the name
    // was refused, not that the file was missing.
    EXPECT_EQ(XpPixmapHelper::LoadFromResource(nullptr, ("../Resources/" + m_name).c_str()), nullptr);
    EXPECT_EQ(XpPixmapHelper::LoadFromResource(nullptr, ""), nullptr);
    EXPECT_EQ(XpPixmapHelper::LoadFromResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(XpPixmapHelper::LoadFromFile(notImage.c_str()), nullptr);
}

} // namespace
