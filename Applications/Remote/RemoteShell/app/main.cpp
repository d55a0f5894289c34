// Tetherdesk: the remote-control program. With --simulated-camera it works with the simulated camera:
// over the given socket, or with a tetherdesk_simcam of its own started beside it and stopped at exit.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MainController.h"
#include "PTPControlMac.h"
#include "RcApplication.h"
#include "RcAutotest.h"
#include "SettingsController.h"
#include "plat/Application.h"
#include "plat/Process.h"
#include "plat/StandardFolders.h"
#include "plat/capture/ImageCaptureService.h"
#include "plat/capture/SocketPtpTransport.h"

namespace
{

struct Options
{
    bool simulated = false;
    std::string socket;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    const std::string flag = "--simulated-camera";
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == flag)
            options.simulated = true;
        else if (arg.rfind(flag + "=", 0) == 0 && arg.size() > flag.size() + 1)
        {
            options.simulated = true;
            options.socket = arg.substr(flag.size() + 1);
        }
        else
        {
            std::fprintf(stderr, "usage: Tetherdesk [--simulated-camera[=SOCKET]]\n");
            return false;
        }
    }
    return true;
}

// The simulated camera started for this run; stopped when the program ends.
class OwnSimulator
{
public:
    bool Start(const std::string& socket)
    {
        const std::string program = plat::ProgramFolder() + "/tetherdesk_simcam";
        if (plat::SpawnWithPipes(program, {program, "--socket", socket}, m_child) !=
            plat::SpawnResult::started)
            return false;
        // The simulator gives the socket its name once it listens, after making its capture templates:
        // seconds at full size, more on a busy machine. A simulator that ends is noticed at once.
        for (int i = 0; i < 6000; ++i)
        {
            struct stat st;
            if (::stat(socket.c_str(), &st) == 0)
                return true;
            int code = 0;
            if (::waitpid(m_child.pid, &code, WNOHANG) == m_child.pid)
            {
                m_child.pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~OwnSimulator()
    {
        if (m_child.pid > 0)
        {
            ::kill(m_child.pid, SIGTERM);
            int code = 0;
            plat::WaitForChild(m_child.pid, code);
        }
        for (int fd : {m_child.toChild, m_child.fromChild})
            if (fd >= 0)
                ::close(fd);
    }

private:
    plat::ChildPipes m_child;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;

    plat::Application::Ensure();
    OwnSimulator simulator;
    if (options.simulated)
    {
        plat::capture::ImageCaptureService& service = CaptureService();
        service.SetUsbEnabled(false);
        std::string socket = options.socket;
        if (socket.empty())
        {
            const std::string folder = plat::TemporaryFolder();
            if (folder.empty())
            {
                std::fprintf(stderr, "Tetherdesk: no private temporary folder for the simulated camera's socket\n");
                return 1;
            }
            socket = folder + "/tetherdesk-simcam-" + std::to_string(::getpid()) + ".sock";
            if (!simulator.Start(socket))
            {
                std::fprintf(stderr, "Tetherdesk: the simulated camera could not be started\n");
                return 1;
            }
        }
        service.AddDevice("simulated:" + socket,
                          [socket](short& result)
                          {
                              return std::unique_ptr<plat::capture::PtpTransport>(
                                  plat::capture::SocketPtpTransport::Connect(socket, result));
                          });
    }

    int code = 0;
    {
        // Made before the controller, so it outlives the controller's close of it.
        std::unique_ptr<SettingsController> settings;
        MainController controller;
        if (!controller.init())
            return 1;
        controller.awakeFromNib();
        settings = std::make_unique<SettingsController>();
        settings->awakeFromNib();
        controller.setSettingsController(settings.get());
        RcAutotest autotest(controller);
        autotest.SetIntervalSheet(settings.get());
        // The hook watches the window's exposure itself and writes the same milestone.
        if (!autotest.Start())
            controller.m_window->NotifyWhenExposed([] { WriteMilestone("window shown"); });
        controller.m_window->Show();
        plat::Application::InstallTerminationSignals();
        code = plat::Application::Run();
        plat::Application::RemoveTerminationSignals();
    }
    return code;
}
