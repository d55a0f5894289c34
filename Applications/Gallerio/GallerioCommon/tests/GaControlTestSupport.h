#pragma once

// For the bar controls' tests: a framework painter over a plain bitmap (the current drawing context
// too, for painters that draw into it), and a resources folder of the test's own holding solid-colour
// PNG images.

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GfPainter.h"
#include "plat/Bitmap.h"
#include "plat/CurrentContext.h"
#include "plat/DrawingContext.h"
#include "plat/StandardFolders.h"

namespace gatest
{

class BitmapSurface : public GfPaintSurface
{
public:
    explicit BitmapSurface(plat::Bitmap& bitmap)
    {
        m_context = std::make_unique<plat::DrawingContext>(bitmap);
        m_currentScope = std::make_unique<plat::CurrentContextScope>(m_context.get());
    }
    bool isNaturalLost() override { return false; }
    void* getPermHDC() override { return nullptr; }
    plat::NativeView* getNSView() override { return nullptr; }
    void acquireHDC() override {}
    void releaseHDC() override {}
};

class BitmapPainter : public GfPainter
{
public:
    explicit BitmapPainter(plat::Bitmap& bitmap) : GfPainter(nullptr, false)
    {
        m_surface = std::make_unique<BitmapSurface>(bitmap);
    }
    bool isDirty() override { return false; }
    void addClientDirtyRect(const XpRectTemplate<long>*) override {}
    void addSystemDirtyRect(const XpRectTemplate<long>*) override {}
    bool wasLost() override { return false; }
    bool isLost() override { return false; }
    void swap() override {}
};

// What a view's paintBackground draws on a bitmap of the given size that starts transparent.
template <class View>
QImage paintedImage(View& view, long width, long height)
{
    auto bitmap = plat::Bitmap::Create(width, height, width * 4, true, 0);
    {
        BitmapPainter painter(*bitmap);
        view.paintBackground(&painter);
    }
    return bitmap->Image().convertToFormat(QImage::Format_RGBA8888);
}

// A folder made for the test, set as the program's resources folder until the object goes.
class ImageFolder
{
public:
    ImageFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/gacontrols-XXXXXX";
        if (::mkdtemp(folder.data()) != nullptr)
        {
            m_folder = folder;
        }
        plat::SetResourceFolderOverride(m_folder);
    }
    ~ImageFolder()
    {
        plat::SetResourceFolderOverride(std::string());
        for (const std::string& file : m_files)
        {
            ::unlink(file.c_str());
        }
        ::rmdir(m_folder.c_str());
    }
    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    void add(const std::string& name, int width, int height, const QColor& colour)
    {
        QImage image(width, height, QImage::Format_RGBA8888);
        image.fill(colour);
        const std::string path = m_folder + "/" + name;
        ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
        m_files.push_back(path);
    }

private:
    std::string m_folder;
    std::vector<std::string> m_files;
};

} // namespace gatest
