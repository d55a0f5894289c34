/*
 * Starts and ends the program around one global instance. SetArguments must have stored the
 * command line before _GaMacMain runs, because the constructor scans it, publishes the option
 * files, builds the main frame and then passes on the files to open. _GaMacExiting undoes this and
 * reports the result of GfUninitialize.
 */
#include "GallerioMac.h"

#include "GallerioStartup.h"
#include "GfApplication.h"
#include "HfApplication.h"
#include "MainFrame.h"
#include "plat/Application.h"

GallerioMac* g_gallerioMac = nullptr;

namespace
{

std::vector<std::string>& arguments()
{
    // Built on first use, so the list is ready whichever caller comes first.
    static std::vector<std::string> list;
    return list;
}

} // namespace

void GallerioMac::SetArguments(std::vector<std::string> list)
{
    arguments() = std::move(list);
}

const std::vector<std::string>& GallerioMac::Arguments()
{
    return arguments();
}

GallerioMac::GallerioMac(MainFrameFragment* fragment)
{
    GallerioArguments scan = ScanGallerioArguments(Arguments(), HfFindString("Strings/WSP/Extension"));
    // Set before the frame is built, so the list is already in place during its construction.
    MainFrame::m_optionFiles = std::move(scan.optionFiles);
    m_mainFrame = GfObject::sharedRelease(new MainFrame(fragment));
    if (!MainFrame::m_optionFiles.empty())
        MainFrame::SendFilePaths();
    // Files named on the command line are the desktop's open-files request: they arrive before
    // launching finishes, so no start-up choice is offered.
    if (!scan.openFiles.empty())
    {
        std::vector<std::string> paths;
        for (const XpStringT<char>& path : scan.openFiles)
            paths.emplace_back(path.GetBuffer(), static_cast<std::size_t>(path.Length()));
        plat::Application::OpenFiles(std::move(paths));
    }
}

GallerioMac::~GallerioMac() = default;

void _GaMacMain(MainFrameFragment* fragment)
{
    GallerioMac* program = new GallerioMac(fragment);
    g_gallerioMac = program;
}

bool _GaMacExiting()
{
    if (g_gallerioMac != nullptr)
    {
        // The frame goes while g_gallerioMac still points at a live object; the pointer is cleared
        // before GfUninitialize.
        g_gallerioMac->m_mainFrame.reset();
        delete g_gallerioMac;
        g_gallerioMac = nullptr;
    }
    return GfUninitialize();
}
