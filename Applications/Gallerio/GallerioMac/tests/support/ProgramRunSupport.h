#pragma once

// The real program in a process of its own, driven by its test hook, with fresh configuration, cache and
// temporary folders; and the solid-colour pictures whose colour a look at a tile or a pane tells.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GaUIDrawVisitorTile.h"
#include "XpImageIoTiff.h"
#include "XpMemoryFile.h"
#include "XpPixmap.h"
#include "XpTestSupport.h"

namespace gatest
{

struct Colour
{
    int r, g, b;
};

// A solid-colour RGB TIFF from the image foundation's writer, written through a temporary and a rename
// (the program may be reading the folder): lossless, so thumbnails and previews show the colour itself.
inline void WriteSolidTiff(const std::string& path, Colour c)
{
    XpPixmapRGB8 pixmap;
    ASSERT_EQ(pixmap.Create(240, 180), 0);
    for (long y = 0; y < 180; ++y)
    {
        auto* row = pixmap.GetPlane0()->GetLine(y);
        for (long x = 0; x < 240; ++x)
        {
            row[x].r = static_cast<uint8_t>(c.r);
            row[x].g = static_cast<uint8_t>(c.g);
            row[x].b = static_cast<uint8_t>(c.b);
        }
    }
    XpImageIoTiff writer(false, 8, XpStringT<char>("Gallerio tests"));
    XpMemoryFile file;
    ASSERT_EQ(writer.Store(&pixmap, XpSharedPtr<XpTiffTagManager>(), &file, nullptr, XpRectTemplate<long>(0, 0, 0, 0),
                           xpRotateNone, nullptr, nullptr),
              0);
    const std::string temporary = path + ".part";
    std::ofstream(temporary, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.GetBuffer()), static_cast<std::streamsize>(file.GetSize()));
    std::filesystem::rename(temporary, path);
}

inline XpRectTemplate<long> RectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        return XpRectTemplate<long>(0, 0, 0, 0);
    const long x = a[0].toInteger(), y = a[1].toInteger();
    return XpRectTemplate<long>(x, y, x + a[2].toInteger(), y + a[3].toInteger());
}

// The k-th tile of the thumbnail strip (one row) in window pixels, from the hook's state: cells E + 8
// square, E + 16 apart from x = 4 and y = 6 in the canvas, with E = the view's height inside its scroll
// bars less the information area and 20, at least 80.
inline XpRectTemplate<long> StripTileRect(const QJsonObject& state, long k)
{
    const QJsonObject views = state["views"].toObject();
    const XpRectTemplate<long> client = RectOf(views["thumbnailsClient"]);
    const QJsonArray inside = views["thumbnailsInside"].toArray();
    const QJsonArray scroll = views["thumbnailsScroll"].toArray();
    const long infoHeight = GaUIDrawVisitorTile::GetDrawContentInfoAreaHeight(
        static_cast<hbUIDrawContentsMode>(state["configuration"].toObject()["ThumbnailDrawItem"].toInteger()));
    const long edge = std::max(80L, long(inside[1].toInteger()) - infoHeight - 20);
    XpRectTemplate<long> tile(4 + k * (edge + 16), 6, 0, 0);
    tile.right = tile.left + edge + 8;
    tile.bottom = tile.top + edge + 8;
    tile.Offset(client.left - scroll[0].toInteger(), client.top - scroll[1].toInteger());
    return tile;
}

inline bool Near(QRgb pixel, Colour c, int tolerance = 2)
{
    return std::abs(qRed(pixel) - c.r) <= tolerance && std::abs(qGreen(pixel) - c.g) <= tolerance &&
           std::abs(qBlue(pixel) - c.b) <= tolerance;
}

inline std::string Describe(QRgb pixel)
{
    return std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel));
}

inline QJsonObject ReadState(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The program and the processes a test starts beside it share the folder's environment: its temporary
// folder holds the pipe they meet at.
class ProgramRun
{
public:
    explicit ProgramRun(const std::string& prefix) : folder(prefix)
    {
        for (const char* name : {"tmp", "home", "config", "cache"})
            std::filesystem::create_directories(folder.Path(name));
    }
    ~ProgramRun()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts `program` with `arguments` under the hook with `script` (written to script.txt).
    void Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& script)
    {
        { std::ofstream(folder.Path("script.txt")) << script; }
        pid = Spawn(program, arguments, "script.txt");
    }

    // Runs a helper program in the same environment to its end; its exit code (-1 when it could not run).
    int RunBeside(const std::string& program, const std::vector<std::string>& arguments)
    {
        const pid_t child = Spawn(program, arguments, "");
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The program's exit code once it ended, or -1 when it was still running after `seconds` (then killed).
    int Wait(int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }

    // Waits for the hook to make `name` in the folder; false when the program ended first or time ran out.
    bool WaitForFile(const std::string& name, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            if (std::filesystem::exists(folder.Path(name)))
                return true;
            int status = 0;
            if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Answers the hook's wait for `name`.
    void Answer(const std::string& name) { std::ofstream(folder.Path(name)).flush(); }

    // Steps for a "steps" line: through a temporary and a rename, since the hook reads the file as soon
    // as the name shows.
    void WriteSteps(const std::string& name, const std::string& steps)
    {
        const std::string path = folder.Path(name);
        std::ofstream(path + ".part") << steps;
        std::filesystem::rename(path + ".part", path);
    }

    // Returns once the program has carried out every message handed to it before (0), by sending one
    // that does nothing with `send`: the browser's reader takes a new writer only after the work of the
    // last message ran on its main thread.
    int Fence(const std::string& send) { return RunBeside(send, {"--command", "3", folder.Root()}); }

    // For a script that reached "steps NAME-0.txt": lets it take its state (and a grab of its window when
    // `grab`) again and again until `done` holds for one, or `seconds` passed; then the script goes on.
    // `done` gets the state and the grab's path. False when it never held (or the program ended).
    bool PollUntil(const std::string& name, bool grab, int seconds,
                   const std::function<bool(const QJsonObject&, const std::string&)>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (int round = 0;; ++round)
        {
            const std::string base = name + "-" + std::to_string(round);
            const std::string next = name + "-" + std::to_string(round + 1) + ".txt";
            const std::string picture = grab ? folder.Path(base + ".png") : std::string();
            WriteSteps(base + ".txt", (round > 0 ? "wait 250\n" : "") + (grab ? "grab " + picture + "\n" : "") +
                                          "snapshot " + base + ".json\nmark " + base + ".done\nsteps " + next + "\n");
            if (!WaitForFile(base + ".done", 60))
                return false;
            const bool held = done(State(base + ".json"), picture);
            if (held || std::chrono::steady_clock::now() > end)
            {
                WriteSteps(next, "");
                return held;
            }
        }
    }

    QJsonObject State(const std::string& name) const { return ReadState(folder.Path(name)); }

    xptest::TempFolder folder;
    pid_t pid = -1;

private:
    pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& script)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::setenv("TMPDIR", folder.Path("tmp").c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("HOME", folder.Path("home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", folder.Path("cache").c_str(), 1);
            if (!script.empty())
                ::setenv("GALLERIO_AUTOTEST", folder.Path(script).c_str(), 1);
            std::vector<std::string> words{program};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return child;
    }
};

} // namespace gatest
