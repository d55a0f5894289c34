// The simulated camera as a process: tetherdesk_simcam --socket PATH [--quality jpeg|raw|raw+jpeg]
// [--size WxH] [--backlog N] [--exposure-program 1-4] [--connectivity V] [--fault SPEC]... [--rate
// BYTES_PER_S] [--delay MS]
// [--record FILE] [--dump FOLDER] [--fault-on-signal SPEC]... It serves until its socket is gone or
// SIGTERM. The faults given with --fault-on-signal are set when SIGUSR1 comes (a line on stderr says so).

#include "SimcamCaptures.h"

#include "plat/capture/SimCameraServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace plat::capture;

namespace
{

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_arm = 0;

void OnSignal(int)
{
    g_stop = 1;
}

void OnArm(int)
{
    g_arm = 1;
}

} // namespace

int main(int argc, char** argv)
{
    simcam::SimcamArgs args;
    std::string error;
    if (!simcam::ParseSimcamArgs(argc, argv, args, error))
    {
        std::fprintf(stderr, "tetherdesk_simcam: %s\n", error.c_str());
        return 2;
    }
    SimOptions options;
    options.connectivityVersion = uint16_t(args.connectivity);
    options.quality = args.quality == "raw" ? kQualityRaw : args.quality == "raw+jpeg" ? kQualityRawJpeg : kQualityJpeg;
    options.processingDelayMs = args.delayMs;
    options.backlog = args.backlog;
    options.rateBytesPerSecond = args.rate;
    options.exposureProgram = uint16_t(args.exposureProgram);

    std::vector<SimFault> faults;
    std::vector<SimFault> signalFaults;
    int flood = 0;
    for (const std::string& spec : args.faults)
    {
        SimFault fault;
        int connectivity = -1;
        if (!ParseFaultSpec(spec, fault, flood, connectivity))
        {
            std::fprintf(stderr, "tetherdesk_simcam: unknown fault %s\n", spec.c_str());
            return 2;
        }
        if (connectivity >= 0)
            options.connectivityVersion = uint16_t(connectivity);
        if (fault.kind != SimFault::Kind::none)
            faults.push_back(fault);
    }
    for (const std::string& spec : args.signalFaults)
    {
        SimFault fault;
        int ignoredFlood = 0;
        int ignoredConnectivity = -1;
        if (!ParseFaultSpec(spec, fault, ignoredFlood, ignoredConnectivity) ||
            fault.kind == SimFault::Kind::none)
        {
            std::fprintf(stderr, "tetherdesk_simcam: not a fault for a signal: %s\n", spec.c_str());
            return 2;
        }
        signalFaults.push_back(fault);
    }

    // The templates are made once; each capture is a stamped copy. Both, whatever the starting quality:
    // the host may set any, and the camera makes its captures while it answers the release, so a
    // template still in the making would stall the link.
    simcam::Bytes jpeg = simcam::MakeJpegTemplate(args.width, args.height);
    simcam::Bytes raw = simcam::MakeZrwTemplate(args.width, args.height);
    if (jpeg.empty() || raw.empty())
    {
        std::fprintf(stderr, "tetherdesk_simcam: cannot make the capture templates\n");
        return 1;
    }
    auto source = std::make_shared<simcam::TemplateCaptureSource>(std::move(jpeg), std::move(raw), args.width,
                                                                  args.height);
    if (!args.dump.empty())
        source->DumpInto(args.dump);
    source->Prepare(options.quality == kQualityJpeg ? CaptureKind::jpeg : CaptureKind::raw);
    SimulatedCamera camera(options, source);
    for (const SimFault& fault : faults)
        camera.SetFault(fault);

    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction arm
    {
    };
    arm.sa_handler = OnArm;
    sigaction(SIGUSR1, &arm, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SimCameraServer server(camera, args.socket);
    if (!server.Start())
    {
        std::fprintf(stderr, "tetherdesk_simcam: cannot listen on %s\n", args.socket.c_str());
        return 1;
    }
    std::FILE* record = args.record.empty() ? nullptr : std::fopen(args.record.c_str(), "w");
    size_t written = 0;
    bool flooded = flood == 0;
    while (!g_stop && server.SocketStillOurs())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (g_arm)
        {
            g_arm = 0;
            for (const SimFault& fault : signalFaults)
                camera.SetFault(fault);
            std::fprintf(stderr, "tetherdesk_simcam: faults armed\n");
        }
        if (!flooded && camera.SessionOpen())
        {
            camera.FloodEvents(flood);
            flooded = true;
        }
        if (record)
        {
            const auto entries = camera.Record();
            for (; written < entries.size(); ++written)
                std::fprintf(record, "%s\n", simcam::RecordLine(entries[written]).c_str());
            std::fflush(record);
        }
    }
    server.Stop();
    camera.Stop();
    if (record)
    {
        const auto entries = camera.Record();
        for (; written < entries.size(); ++written)
            std::fprintf(record, "%s\n", simcam::RecordLine(entries[written]).c_str());
        std::fclose(record);
    }
    return 0;
}
