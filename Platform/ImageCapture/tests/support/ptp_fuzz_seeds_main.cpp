// Writes the PTP fuzzers' seeds from the simulated camera's own replies: ptp_fuzz_seeds FOLDER
// (FOLDER/ptpcontainer_fuzz and FOLDER/ptpdataset_fuzz). A container seed is the input header of
// ptpcontainer_fuzz followed by what the camera sent for two transactions of that operation, as
// transfers in the frames of the simulator's socket; a dataset seed is one dataset the camera sent.

#include "plat/capture/CaptureResults.h"
#include "plat/capture/SimulatedCamera.h"
#include "plat/capture/SocketPtpTransport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace plat::capture;
namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<uint8_t>;

// Describes one seed: the operation and parameter to send, the link it travels over and how the
// camera is prepared beforehand. The table in main fills it by position, so a new field belongs at
// the end, with a default, or the existing rows shift.
struct Scenario
{
    const char* name;
    uint16_t code;
    uint32_t param;
    // Goes into the seed's header as 16 bits, so it has to stay below 65536; the largest in the
    // table is 8192.
    size_t area;
    size_t packet; // 16 << n, at least 64 (the in-process link's smallest)
    const char* fault = nullptr;
    size_t objectSize = 1000;
    int transactions = 2;
    int releases = 2;
    // Number of events requested after the last transaction; 0 skips that step.
    int flood = 0;
    uint8_t quality = kQualityJpeg;
};

// The camera on an in-process link, with this program as the host: commands go in as packets and
// whatever comes back is kept as transfers, bulk and interrupt, until the camera falls silent.
class Recorder
{
public:
    explicit Recorder(const Scenario& s)
        : m_scenario(s), m_link(std::make_shared<LoopbackLink>(s.packet)),
          m_camera(Options(s.quality), std::make_shared<PatternCaptureSource>(s.objectSize, s.objectSize + 24))
    {
        m_camera.Start(m_link);
    }
    ~Recorder() { m_camera.Stop(); }

    static SimOptions Options(uint8_t quality)
    {
        SimOptions options;
        // Collect takes a quiet link for the end of a reply, so a long enough simulated delay
        // would cut a reply in two.
        options.processingDelayMs = 0;
        options.quality = quality;
        return options;
    }

    // One command; its reply is recorded only when `keep`.
    void Command(uint16_t code, uint32_t id, std::vector<uint32_t> params, bool keep)
    {
        PtpContainer c{PtpContainerType::command, code, id, {}, int(params.size())};
        for (size_t i = 0; i < params.size(); ++i)
            c.params[i] = params[i];
        uint8_t bytes[kPtpMaxParamContainer];
        // The command goes out as one packet. The calls in Seed give one parameter each, which
        // makes 12 + 4 = 16 bytes: less than the smallest packet size of 64, so the packet is
        // short and ends the transfer by itself.
        m_link->HostSendPacket(bytes, EncodeContainer(c, bytes));
        Collect(keep);
    }

    // Joins packets back into transfers: bulk bytes pile up until a packet shorter than the link's
    // packet size ends the transfer. On a 64-byte link, 192 bytes arrive as three full packets and
    // an empty one, and become a frame of 192 bytes followed by one of 0.
    void Collect(bool keep)
    {
        Bytes transfer;
        for (;;)
        {
            int channel = 0;
            LoopbackPacket packet;
            Bytes event;
            if (m_link->HostTakeAny(channel, packet, event, 150) != 0)
                break;
            // Unwanted replies are still taken off the link; left there, they would turn up in the
            // next recorded reply.
            if (!keep)
                continue;
            if (channel == 2)
            {
                // An event leaves a bulk transfer in progress open, so its frame can come before
                // that of a transfer that began earlier.
                Frame(kSocketChannelInterrupt, event);
                continue;
            }
            transfer.insert(transfer.end(), packet.data, packet.data + packet.size);
            if (packet.size < m_link->PacketSize())
            {
                // A transfer made of nothing but a zero-length packet gives its one empty frame
                // here; the test for a non-empty transfer below keeps it from giving two.
                Frame(kSocketChannelBulk, transfer);
                // A transfer of whole packets ended with a zero-length one.
                if (!transfer.empty() && transfer.size() % m_link->PacketSize() == 0)
                    Frame(kSocketChannelBulk, {});
                transfer.clear();
            }
        }
        // Cut off by a stall or an unplug.
        if (!transfer.empty())
            Frame(kSocketChannelBulk, transfer);
    }

    // Runs the whole scenario and returns a 10-byte header followed by the recorded frames. The
    // fault is set only after the session is open and the releases are done, so it cannot disturb
    // the preparation. Call it once per Recorder, because m_frames keeps growing, and before
    // FirstDataset, which reads the same frames.
    Bytes Seed()
    {
        const Scenario& s = m_scenario;
        // The transaction id lies far from the recorded ones, which count up from 1.
        Command(kPtpOpenSession, 0x7FFF0000, {1}, false);
        for (int i = 0; i < s.releases; ++i)
            m_camera.Release();
        Collect(false);
        if (s.fault)
        {
            SimFault fault;
            int flood = 0, connectivity = 0;
            if (!ParseFaultSpec(s.fault, fault, flood, connectivity))
                std::fprintf(stderr, "ptp_fuzz_seeds: bad fault %s\n", s.fault);
            m_camera.SetFault(fault);
        }
        for (int i = 0; i < s.transactions; ++i)
            Command(s.code, uint32_t(i + 1), {s.param}, true);
        if (s.flood)
        {
            m_camera.FloodEvents(s.flood);
            Collect(true);
        }

        // Header by offset: 0 the packet size as a shift, 1 the flag byte that main may change, 2
        // the operation code, 4 the area, 6 the parameter.
        Bytes seed(10);
        int shift = 0;
        // A packet size of 64 gives 2 and 512 gives 5, since 16 << 5 is 512.
        while ((size_t(16) << shift) < s.packet)
            ++shift;
        seed[0] = uint8_t(shift);
        seed[1] = 0;
        StoreU16(&seed[2], s.code);
        StoreU16(&seed[4], uint16_t(s.area));
        StoreU32(&seed[6], s.param);
        seed.insert(seed.end(), m_frames.begin(), m_frames.end());
        return seed;
    }

    // The payload of the first data transfer recorded (a dataset).
    Bytes FirstDataset() const
    {
        // Steps over the frames as Frame laid them out: channel byte, four length bytes, payload.
        for (size_t pos = 0; pos + kSocketFrameHeader <= m_frames.size();)
        {
            const size_t length = LoadU32(&m_frames[pos + 1]);
            const uint8_t* p = &m_frames[pos + kSocketFrameHeader];
            // A container holds its type at offset 4, and 2 marks the data phase; command and
            // response containers are passed over. The length test comes first so that the type is
            // read inside the frame.
            if (m_frames[pos] == kSocketChannelBulk && length >= kPtpHeaderSize && LoadU16(p + 4) == 2)
                return Bytes(p + kPtpHeaderSize, p + length);
            pos += kSocketFrameHeader + length;
        }
        return {};
    }

private:
    void Frame(uint8_t channel, const Bytes& bytes)
    {
        m_frames.push_back(channel);
        uint8_t length[4];
        StoreU32(length, uint32_t(bytes.size()));
        m_frames.insert(m_frames.end(), length, length + 4);
        m_frames.insert(m_frames.end(), bytes.begin(), bytes.end());
    }

    Scenario m_scenario;
    std::shared_ptr<LoopbackLink> m_link;
    SimulatedCamera m_camera;
    Bytes m_frames;
};

bool Write(const fs::path& path, const Bytes& bytes)
{
    // An existing file of that name is replaced, so the tool can be run again on the same folder.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: ptp_fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path containers = fs::path(argv[1]) / "ptpcontainer_fuzz";
    const fs::path datasets = fs::path(argv[1]) / "ptpdataset_fuzz";
    fs::create_directories(containers);
    fs::create_directories(datasets);

    // The fault texts ending in @0x1009 name PTP's GetObject, the operation those rows send; a row
    // copied for another operation needs its own code there.
    const Scenario scenarios[] = {
        {"getobject", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512},
        // 12 + 180 bytes fill three packets of 64: a zero-length packet ends the data.
        {"getobject_zlp", kPtpGetObject, kPtpOldestCaptureHandle, 256, 64, nullptr, 180},
        {"getobject_no_object", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, nullptr, 1000, 2, 0},
        {"getobjectinfo", kPtpGetObjectInfo, kPtpOldestCaptureHandle, 1024, 512},
        {"getobjectinfo_raw", kPtpGetObjectInfo, kPtpOldestCaptureHandle, 1024, 512, nullptr, 1000, 2, 2, 0,
         kQualityRaw},
        {"getobjectinfo_sizelie", kPtpGetObjectInfo, kPtpOldestCaptureHandle, 1024, 512, "sizelie"},
        {"getdeviceinfo", kPtpGetDeviceInfo, 0, 1024, 512},
        {"getobjecthandles", kPtpGetObjectHandles, 0xFFFFFFFF, 256, 64},
        {"vendor_propdesc", kVendorGetPropDesc, kPropCompressionSetting, 1024, 512},
        {"vendor_allvalues", kVendorGetAllExtDeviceProp, 0, 8192, 512},
        {"busy", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "busy:2"},
        {"short_data", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "short:100@0x1009"},
        {"long_data", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "long:5@0x1009"},
        {"big_header", kPtpGetObject, kPtpOldestCaptureHandle, 1000, 512, "bigheader:1@0x1009"},
        {"malformed_length", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "malformed:length@0x1009"},
        {"malformed_type", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "malformed:type@0x1009"},
        {"malformed_id", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "malformed:id@0x1009"},
        {"malformed_early", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "malformed:early@0x1009"},
        {"malformed_params", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 512, "malformed:params@0x1009"},
        {"stall_data", kPtpGetObject, kPtpOldestCaptureHandle, 1024, 64, "stall:data:300@0x1009", 1000, 1},
        {"events", kPtpInitiateCapture, 0, 64, 512, nullptr, 1000, 2, 0},
        {"event_flood", kPtpGetObjectHandles, 0xFFFFFFFF, 256, 512, nullptr, 1000, 1, 1, 70},
    };
    for (const Scenario& s : scenarios)
    {
        // A new camera and link for each scenario, so no session, object or fault carries over to
        // the next.
        Recorder recorder(s);
        Bytes seed = recorder.Seed();
        if (s.code == kPtpInitiateCapture)
            seed[1] = 0x80; // no data phase
        // The scenario's name is the file name, so two rows with the same name would leave only
        // the later seed.
        if (!Write(containers / s.name, seed))
            return 1;
        // Only these two operations yield dataset seeds. A run that recorded no dataset for them
        // ends with exit code 1, like a failed write, and files written earlier stay.
        if (s.code == kPtpGetDeviceInfo || s.code == kPtpGetObjectInfo)
        {
            const Bytes dataset = recorder.FirstDataset();
            if (dataset.empty() || !Write(datasets / s.name, dataset))
                return 1;
        }
    }
    return 0;
}
