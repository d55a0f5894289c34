// The browser program. A second start while one runs hands its files to the running browser and ends.

#include <string>
#include <vector>

#include "CommandEncode.h"
#include "GaPreferenceFolders.h"
#include "GallerioAutotest.h"
#include "GallerioMac.h"
#include "GallerioStartup.h"
#include "GfApplication.h"
#include "HfProgramKind.h"
#include "MainFrameFragment.h"
#include "plat/Application.h"
#include "plat/DragDrop.h"
#include "plat/Pasteboard.h"

namespace
{

// What a second start hands over: the files and folders it names, and those of a "/input" list.
std::vector<XpStringT<char>> forwardedPaths(const std::vector<std::string>& arguments)
{
    GallerioArguments scan = ScanGallerioArguments(arguments, XpStringT<char>());
    std::vector<XpStringT<char>> paths = std::move(scan.optionFiles);
    paths.insert(paths.end(), scan.openFiles.begin(), scan.openFiles.end());
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    GallerioInstanceLock instance(CommandEncode::PIPE_NAME);
    if (!instance.IsHeld())
    {
        ForwardToRunningBrowser(forwardedPaths(arguments));
        return 0;
    }
    GallerioMac::SetArguments(arguments);
    HfSetProgramKind(HfProgramKind::Browser);
    GaPreferenceFolders::SetProgram(GaPreferenceFolders::kBrowserName, GaPreferenceFolders::kBrowserSettingsVersion);
    plat::Application::Ensure();
    // Copied pictures reach other programs through the desktop's clipboard, not a pasteboard of our own.
    plat::SetGeneralPasteboard(plat::NewClipboardPasteboard());
    // From here a logout's SIGTERM waits for the loop and then runs the quit check.
    plat::Application::InstallTerminationSignals();
    GfInitialize();
    int code = 0;
    {
        MainFrameFragment fragment;
        fragment.awakeFromNib();
        code = plat::Application::Run();
        if (code == 0)
            code = GaAutotestExitCode();
        plat::Application::RemoveTerminationSignals();
        // A loop ended without the terminate path (none here, but a quit from elsewhere) still lets the
        // main frame go in order.
        if (g_gallerioMac != nullptr)
            _GaMacExiting();
        plat::Application::DeliverDeferredDeletes();
    }
    return code;
}
