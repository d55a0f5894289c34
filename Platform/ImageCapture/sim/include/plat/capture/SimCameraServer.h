#pragma once

#include "plat/capture/SimulatedCamera.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace plat::capture
{

// Serves a SimulatedCamera on a Unix stream socket, one host at a time, in the frames of
// SocketPtpTransport. The socket is made mode 0600 and only a peer of this user is served.
class SimCameraServer
{
public:
    SimCameraServer(SimulatedCamera& camera, std::string socketPath);
    ~SimCameraServer();

    // False when the socket cannot be made (the path is taken by something else, or too long).
    bool Start();
    void Stop();
    const std::string& SocketPath() const { return m_path; }
    // True while the socket file is the one this server made.
    bool SocketStillOurs() const;

private:
    void AcceptLoop();
    void ServeConnection(int fd);

    SimulatedCamera& m_camera;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    unsigned long m_inode = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace plat::capture
