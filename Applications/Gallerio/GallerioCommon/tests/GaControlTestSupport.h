#pragma once

// For the bar controls' tests: a framework painter over a plain bitmap (the current drawing context
// too, for painters that draw into it), a resources folder of the test's own holding solid-colour PNG
// images, and the program's string tables.

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "GfPainter.h"
#include "HfApplication.h"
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

// The program's string tables from a resources folder for the life of the object, with settings
// folders of its own for the application it starts.
class WithStringTables
{
public:
    explicit WithStringTables(const char* resources)
    {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/gasettings-XXXXXX";
        if (::mkdtemp(folder.data()) != nullptr)
        {
            m_folder = folder;
            ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
            ::setenv("XDG_CACHE_HOME", m_folder.c_str(), 1);
        }
        plat::SetResourceFolderOverride(resources);
        HfInitializeApplication();
    }
    ~WithStringTables()
    {
        HfUninitializeApplication();
        plat::SetResourceFolderOverride(std::string());
        if (!m_folder.empty())
        {
            std::filesystem::remove_all(m_folder);
        }
    }
    WithStringTables(const WithStringTables&) = delete;
    WithStringTables& operator=(const WithStringTables&) = delete;

private:
    std::string m_folder;
};

} // namespace gatest
