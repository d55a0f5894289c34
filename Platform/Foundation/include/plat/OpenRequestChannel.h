#pragma once

// Files to open, handed from a second launch of a program to the one already running: a UNIX socket in
// the suite's private temporary folder. The running program listens; a later launch forwards its paths
// and ends. Only processes of the same user are heard. A request carries at most kMaxPaths paths (more
// are cut) of at most kMaxPathBytes bytes each (a longer one refuses the whole request).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plat
{

class OpenRequestChannel
{
public:
    static constexpr std::size_t kMaxPaths = 1000;
    static constexpr std::size_t kMaxPathBytes = 4096;

    // Called on the channel's own thread with each accepted request, in arrival order.
    using Handler = std::function<void(std::vector<std::string> paths)>;

    // The socket of program `name` in TemporaryFolder().
    static std::string SocketPathFor(const std::string& name);

    explicit OpenRequestChannel(std::string socketPath);
    ~OpenRequestChannel(); // Stop()
    OpenRequestChannel(const OpenRequestChannel&) = delete;
    OpenRequestChannel& operator=(const OpenRequestChannel&) = delete;

    enum class Role
    {
        listening, // this process now receives the requests
        forwarded, // another process listens and took the paths
        failed,    // neither (no socket could be made, or the listener did not take the paths)
    };
    // Listens when no live process does (a socket nobody answers on is replaced); otherwise forwards
    // `paths` to the listener.
    Role ListenOrForward(const std::vector<std::string>& paths, Handler handler);
    // Ends listening: the thread is joined and the socket removed.
    void Stop();

    // Sends one request to the listener at `socketPath`; true once it was taken.
    static bool Forward(const std::string& socketPath, const std::vector<std::string>& paths);
    // The bytes of a request (tests build hostile ones by hand).
    static std::string Encode(const std::vector<std::string>& paths);

private:
    void serve();
    void serveOne(int client);

    std::string m_path;
    Handler m_handler;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace plat
