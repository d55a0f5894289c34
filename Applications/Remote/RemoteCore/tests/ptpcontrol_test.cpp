// The camera link against the in-process simulated camera: the handshake, the value lists, single
// values, the poll, hostile replies, downloads with their faults, operations racing a disconnect, and a
// whole capture session through the link alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PTPControlMac.h"
#include "RcApplication.h"
#include "SimcamCaptures.h"
#include "XpTestSupport.h"
#include "XpPathUtil.h"
#include "plat/Defaults.h"
#include "plat/StandardFolders.h"
#include "plat/capture/CaptureResults.h"
#include "plat/capture/SimulatedCamera.h"

namespace
{

using namespace plat::capture;

// No case waits for a stall to end; the limit only has to outlast a loaded machine, where the camera
// making a capture of megabytes before it answers the release can take a good part of a second.
constexpr int kStallMs = 10000;

constexpr std::uint32_t kBlockReserve = 41943040;

// The in-process camera as the only device of a service of its own, which the link calls.
struct CameraRig
{
    explicit CameraRig(SimOptions options = {}, std::shared_ptr<CaptureSource> source = nullptr,
                       bool withDevice = true)
        : link(std::make_shared<LoopbackLink>()), camera(options, std::move(source))
    {
        camera.Start(link);
        service.SetUsbEnabled(false);
        service.SetStallLimit(kStallMs);
        if (withDevice)
            device = service.AddDevice("sim", [this](short& result) -> std::unique_ptr<PtpTransport> {
                result = 0;
                return std::make_unique<LoopbackPtpTransport>(link);
            });
        SetCaptureServiceForTesting(&service);
    }
    ~CameraRig() { SetCaptureServiceForTesting(nullptr); }

    // The operations the camera served, with their first parameter.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> Served()
    {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> served;
        for (const SimRecordEntry& entry : camera.Record())
            served.emplace_back(entry.code, entry.params.empty() ? 0u : entry.params[0]);
        return served;
    }

    std::shared_ptr<LoopbackLink> link;
    SimulatedCamera camera;
    ImageCaptureService service;
    DeviceRef device = 0;
};

// Captures with a real Exif block (sRGB, the shooting time), small enough to download by the dozen.
std::shared_ptr<CaptureSource> SmallCaptures()
{
    static const simcam::Bytes jpeg = simcam::MakeJpegTemplate(64, 48);
    static const simcam::Bytes raw = simcam::MakeZrwTemplate(64, 48);
    return std::make_shared<simcam::TemplateCaptureSource>(jpeg, raw, 64, 48);
}

// Objects of a format the link does not keep.
class OtherFormatSource final : public CaptureSource
{
public:
    CaptureObject Make(CaptureKind, std::uint32_t) override
    {
        return CaptureObject{std::make_shared<std::vector<std::uint8_t>>(5000, 0x42), 0x3000, "OTHER.BIN", 1, 1};
    }
};

SimOptions Quick(std::uint8_t quality = kQualityJpeg)
{
    SimOptions options;
    options.processingDelayMs = 0;
    options.quality = quality;
    return options;
}

// Compared without printing: a capture's bytes make no readable message.
bool FileHolds(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string file = xptest::ReadFile(path);
    return file.size() == bytes.size() && std::equal(file.begin(), file.end(), bytes.begin(),
                                                     [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class PtpControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* sub : {"home", "tmp", "captures"})
            std::filesystem::create_directories(m_folder.Path(sub));
        g_pairFile = false;
    }
    void TearDown() override
    {
        delete PTPControlMac::m_pPTPCtrl;
        SetPassThroughForTesting(nullptr);
        m_rig.reset();
        ExitApplication();
        g_pairFile = false;
        std::lock_guard<std::mutex> lock(PropValueListLock());
        g_mapPropValueList.clear();
    }

    // The camera, then the application and the process's link.
    PTPControlMac& Start(SimOptions options = Quick(), std::shared_ptr<CaptureSource> source = nullptr,
                         bool withDevice = true)
    {
        m_rig = std::make_unique<CameraRig>(options, std::move(source), withDevice);
        EXPECT_TRUE(InitApp());
        GetPTPCtrl()->SetReceiveDirectory(m_folder.Path("captures").c_str());
        return *GetPTPCtrl();
    }

    std::string Log() { return xptest::ReadFile(RemoteLogFile::GetPath()); }
    std::set<std::string> Captures() { return xptest::Names(m_folder.Path("captures")); }

    // Releases the shutter as the interval loop does and waits for the capture to be ready.
    unsigned short ReleaseAndWait(PTPControlMac& link)
    {
        EXPECT_EQ(link.SetControlDevice(0xD2C7, PTP_DTC_UINT16, 2), 0);
        return WaitReady(link);
    }
    unsigned short WaitReady(PTPControlMac& link)
    {
        long state = 0;
        for (int i = 0; i < 1000 && (state & 0x8000) == 0; ++i)
            EXPECT_EQ(link.GetDevicePropertyValue(0xD215, PTP_DTC_UINT16, state), 0);
        EXPECT_NE(state & 0x8000, 0);
        return static_cast<unsigned short>(state & 0x7FFF);
    }

    xptest::TempFolder m_folder{"ptplink"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Path("home")},
                            {"XDG_CONFIG_HOME", m_folder.Path("config")},
                            {"XDG_STATE_HOME", m_folder.Path("state")},
                            {"TMPDIR", m_folder.Path("tmp")}};
    std::unique_ptr<CameraRig> m_rig;
};

} // namespace

TEST_F(PtpControlTest, ConnectsThroughTheHandshakeAndReadsTheTenLists)
{
    PTPControlMac& link = Start();
    ASSERT_EQ(link.Connect(), 0);
    EXPECT_TRUE(link.IsConnect());
    EXPECT_EQ(link.GetConnectivityVersion(), 100);

    // Handshake phases 1 and 2, the connectivity version, the ten descriptors in their order, phase 3.
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected{
        {0x1002, 1},      {0x9201, 1},      {0x9201, 2},      {0x9202, 101},    {0x9203, 0x5005},
        {0x9203, 0x5013}, {0x9206, 0xD20F}, {0x9206, 0xD210}, {0x9203, 0xD200}, {0x9203, 0xD216},
        {0x9203, 0xD201}, {0x9203, 0x5004}, {0x9203, 0xD203}, {0x9203, 0xD211}, {0x9201, 3}};
    EXPECT_EQ(m_rig->Served(), expected);

    const auto& whiteBalance = link.GetEnumWhiteBalance();
    EXPECT_NE(std::find(whiteBalance.begin(), whiteBalance.end(), 0x8012), whiteBalance.end());
    EXPECT_EQ(link.GetEnumDriveMode(), (std::vector<unsigned short>{1, 2, 0x8019}));
    EXPECT_EQ(link.GetEnumCompressionSetting(), (std::vector<unsigned char>{0x02, 0x03, 0x10, 0x13}));
    // Colour temperature is a range walked by its step, the colour filter an enumeration.
    ASSERT_EQ(link.GetEnumColorTemp().size(), 75u);
    EXPECT_EQ(link.GetEnumColorTemp().front(), 2500);
    EXPECT_EQ(link.GetEnumColorTemp().back(), 9900);
    EXPECT_EQ(link.GetEnumCCFilter().size(), 15u);
    EXPECT_EQ(link.GetEnumAspectRatio(), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(link.GetEnumImageSize(), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(link.GetEnumTRE().size(), 7u);
    EXPECT_EQ(link.GetEnumISO().front(), 0xFFFF);
    EXPECT_EQ(link.GetEnumSecondCompensation().size(), 19u);

    char name[64];
    ASSERT_EQ(::GetDeviceName(link.GetDevice(), name, sizeof name), 0);
    EXPECT_STREQ(name, "Tavu Mireal Sim");
    EXPECT_NE(Log().find(" PTP_OK -> Connect["), std::string::npos);

    EXPECT_EQ(link.Disconnect(), 0);
    EXPECT_FALSE(link.IsConnect());
    EXPECT_FALSE(m_rig->camera.SessionOpen());
    EXPECT_NE(Log().find(" PTP_OK -> Disconnect["), std::string::npos);
    // Connecting again after a disconnect works.
    EXPECT_EQ(link.Connect(), 0);

    EXPECT_TRUE(IsDeviceACamera(ICAObjectInfo{1, kObjectTypeDevice, kSubtypeCamera}));
    EXPECT_FALSE(IsDeviceACamera(ICAObjectInfo{1, kObjectTypeDevice, 0x7363616E}));
}

TEST_F(PtpControlTest, CamerasThatCannotConnect)
{
    struct Case
    {
        const char* what;
        bool device;
        std::uint16_t connectivity;
        bool refuse;
        short result;
        const char* log;
    };
    const Case cases[] = {
        {"no device", false, 100, false, 1, "Failed to get device!"},
        {"version 199", true, 199, false, 0, ""},
        {"version 200", true, 200, false, 1, "Wrong Connectivity Version!"},
        {"phase 3 refused", true, 100, true, 0x2002, "Failed to connect!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SimOptions options = Quick();
        options.connectivityVersion = c.connectivity;
        PTPControlMac& link = Start(options, nullptr, c.device);
        if (c.refuse)
        {
            SimFault refuse;
            refuse.kind = SimFault::Kind::refuse;
            m_rig->camera.SetFault(refuse);
        }
        // A camera that fails the handshake makes Connect end with 1, whatever its own answer was.
        EXPECT_EQ(link.Connect(), c.result == 0 ? 0 : 1);
        EXPECT_EQ(link.IsConnect(), c.result == 0);
        if (*c.log)
        {
            EXPECT_NE(Log().find(c.log), std::string::npos);
        }
        const auto served = m_rig->Served();
        // The version check comes before the third phase; a refused camera is let go.
        EXPECT_EQ(std::count(served.begin(), served.end(), std::make_pair(std::uint16_t(0x9201), 3u)),
                  c.connectivity >= 200 ? 0 : c.device ? 1 : 0);
        if (c.refuse)
        {
            EXPECT_EQ(link.GetDevice(), 0u);
            EXPECT_FALSE(m_rig->camera.SessionOpen());
        }
        TearDown();
    }
}

TEST_F(PtpControlTest, IntervalShootingByConnectivityVersionAndSetting)
{
    PTPControlMac& link = Start();
    ASSERT_EQ(link.Connect(), 0);
    EXPECT_FALSE(link.IsIntervalEnabled());
    XpRegistry* settings = XfCreateSubRegistry("Settings");
    ASSERT_NE(settings, nullptr);
    settings->AddInt32("IntervalVersionControl", 1);
    XpDestroyRegistry(settings);
    EXPECT_TRUE(link.IsIntervalEnabled());

    settings = XfCreateSubRegistry("Settings");
    settings->AddInt32("IntervalVersionControl", 0);
    XpDestroyRegistry(settings);
    link.Disconnect();
    m_rig->camera.SetConnectivityVersion(101);
    ASSERT_EQ(link.Connect(), 0);
    EXPECT_TRUE(link.IsIntervalEnabled());

    // The program never writes the switch: the next test's settings start without it.
    settings = XfOpenSubRegistry("Settings");
    ASSERT_NE(settings, nullptr);
    plat::Defaults::Standard().Remove(
        static_cast<const char*>(XpPathUtil::Concatenate(settings->GetKey(), "IntervalVersionControl")));
    XpDestroyRegistry(settings);
}

TEST_F(PtpControlTest, SingleValuesTravelLittleEndianInTheirWidth)
{
    PTPControlMac& link = Start();
    ASSERT_EQ(link.Connect(), 0);
    // What each pass-through carried: the operation, its data size and data bytes.
    struct Sent
    {
        std::uint32_t operation;
        std::uint32_t dataSize;
        std::vector<std::uint8_t> data;
    };
    std::vector<Sent> sent;
    ImageCaptureService& service = m_rig->service;
    SetPassThroughForTesting([&](ICAObject device, std::uint8_t* block, std::size_t size, std::size_t& received) {
        const std::uint32_t dataSize = LoadU32(block + kPassThroughDataSize);
        sent.push_back({LoadU32(block), dataSize, std::vector<std::uint8_t>(block + 44, block + size)});
        return service.SendPassThrough(device, block, size, received);
    });

    EXPECT_EQ(link.SetDevicePropertyValue(0x5004, PTP_DTC_UINT8, kQualityRawJpeg), 0);
    EXPECT_EQ(link.SetDevicePropertyValue(0xD20F, PTP_DTC_UINT16, 0x1234), 0);
    EXPECT_EQ(link.SetDevicePropertyValue(0xD214, PTP_DTC_UINT32, 0x01020304), 0);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].data, (std::vector<std::uint8_t>{kQualityRawJpeg}));
    EXPECT_EQ(sent[1].data, (std::vector<std::uint8_t>{0x34, 0x12}));
    EXPECT_EQ(sent[2].data, (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01}));

    long value = 0;
    EXPECT_EQ(link.GetDevicePropertyValue(0x5004, PTP_DTC_UINT8, value), 0);
    EXPECT_EQ(value, kQualityRawJpeg);
    EXPECT_EQ(link.GetDevicePropertyValue(0xD20F, PTP_DTC_UINT16, value), 0);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(link.GetDevicePropertyValue(0xD214, PTP_DTC_UINT32, value), 0);
    EXPECT_EQ(value, 0x01020304);
    EXPECT_NE(Log().find("PTP_OK -> GetDevicePropertyValue[") , std::string::npos);
    EXPECT_NE(Log().find("]: Code[d20f] Value[1234] \r\n"), std::string::npos);

    // A type without a width: the operation still goes, without data.
    sent.clear();
    EXPECT_EQ(link.SetDevicePropertyValue(0x5004, PTP_DTC_INT128, 5), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].operation, 0x9205u);
    EXPECT_EQ(sent[0].dataSize, 0u);
    EXPECT_NE(Log().find("PTP_FALSE -> SetDevicePropertyValue["), std::string::npos);
    EXPECT_NE(Log().find("Property data type error!"), std::string::npos);

    // A control: the aperture one step up, seen by the next poll into the shared map.
    EXPECT_EQ(GetAllDevicePropValue(g_mapPropValueList), 0);
    const long aperture = CopyPropValueList().at(0x5007);
    EXPECT_EQ(link.SetControlDevice(0x5007, PTP_DTC_INT8, 1), 0);
    EXPECT_EQ(GetAllDevicePropValue(g_mapPropValueList), 0);
    EXPECT_GT(static_cast<long>(CopyPropValueList().at(0x5007)), aperture);
}

TEST_F(PtpControlTest, ThePollFillsTheMapAndEndsHostileRepliesAtTheirBytes)
{
    PTPControlMac& link = Start();
    ASSERT_EQ(link.Connect(), 0);
    std::map<unsigned long, unsigned long> values;
    ASSERT_EQ(link.GetAllDevicePropValue(values), 0);
    EXPECT_EQ(values.at(0xD218), 80u);
    EXPECT_EQ(values.at(0xD20D), (1u << 16 | 125));
    EXPECT_EQ(values.at(0x5004), kQualityJpeg);

    // Replies put in place of the camera's: the bytes and how many of them the link was told came.
    std::vector<std::uint8_t> reply;
    std::size_t told = 0;
    SetPassThroughForTesting([&](ICAObject, std::uint8_t* block, std::size_t size, std::size_t& received) {
        std::memset(block + 44, 0xAB, size - 44); // bytes the camera did not send
        std::memcpy(block + 44, reply.data(), std::min(reply.size(), size - 44));
        received = told;
        return short(0);
    });
    auto record = [](std::vector<std::uint8_t>& out, std::uint16_t code, std::uint16_t type,
                     std::vector<std::uint8_t> value) {
        out.insert(out.end(), {std::uint8_t(code), std::uint8_t(code >> 8), std::uint8_t(type), std::uint8_t(type >> 8)});
        out.insert(out.end(), value.begin(), value.end());
    };
    // Types 0 and 11 have no value: the next record starts right after their type field.
    reply = {4, 0, 0, 0, 0, 0, 0, 0};
    record(reply, 0x1111, 0, {});
    record(reply, 0x2222, 4, {0x34, 0x12});
    record(reply, 0x3333, 11, {});
    record(reply, 0x4444, 2, {0x07});
    told = reply.size();
    values.clear();
    ASSERT_EQ(link.GetAllDevicePropValue(values), 0);
    EXPECT_EQ(values, (std::map<unsigned long, unsigned long>{{0x1111, 0}, {0x2222, 0x1234}, {0x3333, 0}, {0x4444, 7}}));
    EXPECT_EQ(Count(Log(), "PTP_FALSE -> GetAllDevicePropValue["), 2u);
    EXPECT_EQ(Count(Log(), "Property data type unsupported!"), 2u);

    // A count of 2^64 - 1 and a record cut by the end of what came: the walk stops there.
    reply = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    record(reply, 0x5555, 6, {1, 0, 0, 0});
    record(reply, 0x6666, 6, {2, 0});
    told = reply.size();
    values.clear();
    ASSERT_EQ(link.GetAllDevicePropValue(values), 0);
    EXPECT_EQ(values, (std::map<unsigned long, unsigned long>{{0x5555, 1}}));
    EXPECT_EQ(Count(Log(), "Property records run past the reply!"), 1u);

    // A failing poll keeps what the map held.
    SetPassThroughForTesting([](ICAObject, std::uint8_t*, std::size_t, std::size_t&) { return short(0x2019); });
    EXPECT_EQ(link.GetAllDevicePropValue(values), 0x2019);
    EXPECT_EQ(values.size(), 1u);
    EXPECT_NE(Log().find("Failed on PTP_OC_VEXOGetAllExtDeviceProp"), std::string::npos);
}

TEST_F(PtpControlTest, DescriptorFormsAndFailures)
{
    PTPControlMac& link = Start();
    ASSERT_EQ(link.Connect(), 0);
    // Descriptor replies put in place of the camera's, by code; an absent code fails with GeneralError.
    std::map<std::uint32_t, std::vector<std::uint8_t>> replies;
    ImageCaptureService& service = m_rig->service;
    bool replace = true;
    SetPassThroughForTesting([&](ICAObject device, std::uint8_t* block, std::size_t size, std::size_t& received) {
        const std::uint32_t operation = LoadU32(block);
        if (!replace || (operation != 0x9203 && operation != 0x9206))
            return service.SendPassThrough(device, block, size, received);
        const auto it = replies.find(LoadU32(block + 16));
        if (it == replies.end())
            return short(0x2002);
        std::memcpy(block + 44, it->second.data(), it->second.size());
        received = it->second.size();
        return short(0);
    });
    // A 16-bit descriptor with form flag 0 and, after it, what reads as an enumeration of two values.
    replies[0xD20F] = {0x0F, 0xD2, 4, 0, 1, 0x7C, 0x15, 0x7C, 0x15, 0, 2, 0, 0xC4, 0x09, 0xB4, 0x0A};
    std::vector<unsigned short> list{9};
    EXPECT_EQ(link.EnumCtrlDescUINT16(0xD20F, list), 1);
    EXPECT_TRUE(list.empty());
    EXPECT_NE(Log().find("Form flag error!"), std::string::npos);
    EXPECT_EQ(link.EnumPropDescUINT16(0xD20F, list), 0);
    EXPECT_EQ(list, (std::vector<unsigned short>{2500, 2740}));

    // Ranges: a step of 0 gives the minimum alone; a walk to the top of the width stops there.
    replies[0xD20F] = {0x0F, 0xD2, 4, 0, 1, 0, 0, 0, 0, 1, 0xC4, 0x09, 0xB4, 0x0A, 0, 0};
    EXPECT_EQ(link.EnumCtrlDescUINT16(0xD20F, list), 0);
    EXPECT_EQ(list, (std::vector<unsigned short>{2500}));
    replies[0xD20F] = {0x0F, 0xD2, 4, 0, 1, 0, 0, 0, 0, 1, 0xFA, 0xFF, 0xFF, 0xFF, 7, 0};
    EXPECT_EQ(link.EnumCtrlDescUINT16(0xD20F, list), 0);
    EXPECT_EQ(list, (std::vector<unsigned short>{65530}));
    // An enumeration of 0xFFFF values in a short reply is refused, its values never read.
    replies[0x5005] = {0x05, 0x50, 4, 0, 1, 2, 0, 2, 0, 2, 0xFF, 0xFF, 2, 0};
    EXPECT_EQ(link.EnumPropDescUINT16(0x5005, list), 1);
    EXPECT_TRUE(list.empty());

    // All ten are read whatever fails; only the colour filter's failure does not count.
    replace = false;
    ASSERT_EQ(link.EnumDevicePropDesc(), 0);
    for (const std::uint32_t code : std::vector<std::uint32_t>{0x5005, 0x5013, 0xD20F, 0xD200, 0xD216, 0xD201,
                                                               0x5004, 0xD203, 0xD211})
    {
        std::vector<std::uint8_t> descriptor(1024);
        unsigned long received = 0;
        const unsigned long operation = code == 0xD20F ? 0x9206 : 0x9203;
        ASSERT_EQ(link.GetDescDataBlock(operation, code, descriptor.data(), 1024, &received), 0);
        replies[code].assign(descriptor.begin(), descriptor.begin() + static_cast<long>(received));
    }
    replace = true;
    const std::size_t served = m_rig->Served().size();
    EXPECT_EQ(link.EnumDevicePropDesc(), 0);
    EXPECT_TRUE(link.GetEnumCCFilter().empty());
    EXPECT_NE(Log().find("Failed to GetDevicePropDesc for prop:d210!"), std::string::npos);
    EXPECT_NE(Log().find("Failed to get devicePropDesc!"), std::string::npos);
    replies.erase(0x5013);
    EXPECT_EQ(link.EnumDevicePropDesc(), 1);
    EXPECT_EQ(link.GetEnumAspectRatio(), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(m_rig->Served().size(), served);
}

TEST_F(PtpControlTest, DownloadsTheWaitingCaptureAndNamesItsPair)
{
    PTPControlMac& link = Start(Quick(), SmallCaptures());
    ASSERT_EQ(link.Connect(), 0);
    const unsigned short waiting = ReleaseAndWait(link);
    const auto jpeg = m_rig->camera.OldestObjectBytes();
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(link.GetBufferCapacity(), 0u); // the download block waits for the first transfer
    ASSERT_EQ(link.ReceiveData(waiting - 1, false, false), 0);
    EXPECT_EQ(link.GetBufferCapacity(), kBlockReserve);
    EXPECT_EQ(Captures(), (std::set<std::string>{"DSC00001.JPG"}));
    EXPECT_TRUE(FileHolds(m_folder.Path("captures/DSC00001.JPG"), *jpeg));
    EXPECT_EQ(link.GetReceiveStatus(), 0);
    EXPECT_TRUE(link.m_current.m_isSRGB);
    EXPECT_NE(Log().find("---> Start to get image object (remain = 0)"), std::string::npos);
    EXPECT_NE(Log().find("---< Finish getting image object. (cost "), std::string::npos);

    // RAW+JPEG: one release, two objects with one sequence number, one index.
    ASSERT_EQ(link.SetDevicePropertyValue(0x5004, PTP_DTC_UINT8, kQualityRawJpeg), 0);
    EXPECT_EQ(ReleaseAndWait(link), 2);
    const auto pairJpeg = m_rig->camera.OldestObjectBytes();
    ASSERT_EQ(link.ReceiveData(1, false, false), 0);
    WaitReady(link);
    const auto pairRaw = m_rig->camera.OldestObjectBytes();
    ASSERT_EQ(link.ReceiveData(0, false, false), 0);
    EXPECT_TRUE(g_pairFile);
    // The simulator's raw files carry no ColorSpace: named as not sRGB.
    EXPECT_FALSE(link.m_current.m_isSRGB);
    EXPECT_EQ(Captures(), (std::set<std::string>{"DSC00001.JPG", "DSC00002.JPG", "_DSC0002.ZRW"}));
    EXPECT_TRUE(FileHolds(m_folder.Path("captures/DSC00002.JPG"), *pairJpeg));
    EXPECT_TRUE(FileHolds(m_folder.Path("captures/_DSC0002.ZRW"), *pairRaw));
    EXPECT_EQ(m_rig->camera.BufferCount(), 0u);

    // Declined at connect: transferred, no file, the index unchanged.
    ASSERT_EQ(link.SetDevicePropertyValue(0x5004, PTP_DTC_UINT8, kQualityJpeg), 0);
    ReleaseAndWait(link);
    ASSERT_EQ(link.ReceiveData(0, true, false), 0);
    EXPECT_EQ(m_rig->camera.BufferCount(), 0u);
    EXPECT_EQ(Captures().size(), 3u);
    EXPECT_EQ(GetApplication()->m_fileIndex, 2);
}

TEST_F(PtpControlTest, AnObjectOfAnotherFormatIsDroppedWithoutAFile)
{
    PTPControlMac& link = Start(Quick(), std::make_shared<OtherFormatSource>());
    ASSERT_EQ(link.Connect(), 0);
    ReleaseAndWait(link);
    ASSERT_EQ(link.ReceiveData(0, false, false), 0);
    EXPECT_EQ(link.GetReceiveStatus(), 2);
    EXPECT_TRUE(Captures().empty());
    EXPECT_EQ(GetApplication()->m_fileIndex, 0);
    EXPECT_EQ(m_rig->camera.BufferCount(), 0u);
}

TEST_F(PtpControlTest, ObjectsOfTheWrongLengthAreNeverSaved)
{
    struct Case
    {
        const char* what;
        SimFault::Kind kind;
        std::uint32_t infoExtra; // added to ObjectInfo's size on its way to the link
    };
    const Case cases[] = {
        {"short data", SimFault::Kind::shortData, 0},
        {"long data", SimFault::Kind::longData, 0},
        {"ObjectInfo says more than comes", SimFault::Kind::none, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PTPControlMac& link = Start(Quick(), std::make_shared<PatternCaptureSource>(200000, 300000));
        ASSERT_EQ(link.Connect(), 0);
        ReleaseAndWait(link);
        ImageCaptureService& service = m_rig->service;
        SetPassThroughForTesting([&](ICAObject device, std::uint8_t* block, std::size_t size, std::size_t& received) {
            const short result = service.SendPassThrough(device, block, size, received);
            if (LoadU32(block) == 0x1008)
                StoreU32(block + 44 + 8, LoadU32(block + 44 + 8) + c.infoExtra);
            return result;
        });
        SimFault fault;
        fault.kind = c.kind;
        fault.bytes = 100;
        fault.operation = 0x1009;
        m_rig->camera.SetFault(fault);
        EXPECT_EQ(link.ReceiveData(0, false, false), kCaptureProtocolError);
        EXPECT_EQ(link.GetReceiveStatus(), 1);
        EXPECT_TRUE(Captures().empty());
        EXPECT_NE(Log().find("PTP_FALSE -> ReceiveData["), std::string::npos);
        EXPECT_NE(Log().find("]: Failed to get object \r\n"), std::string::npos);

        // A camera that believes it sent the object has dropped it; the next capture is saved whole.
        SetPassThroughForTesting(nullptr);
        if (m_rig->camera.BufferCount() == 0)
            ReleaseAndWait(link);
        const auto bytes = m_rig->camera.OldestObjectBytes();
        ASSERT_EQ(link.ReceiveData(0, false, false), 0);
        EXPECT_TRUE(FileHolds(m_folder.Path("captures/_DSC0001.JPG"), *bytes));
        TearDown();
        std::filesystem::remove_all(m_folder.Path("captures"));
        std::filesystem::create_directories(m_folder.Path("captures"));
    }
}

TEST_F(PtpControlTest, AnEmptyObjectIsAFailedTransferAndNoPicture)
{
    // A camera with nothing to send for the raw half of a RAW+JPEG release.
    PTPControlMac& link = Start(Quick(kQualityRawJpeg),
                                std::make_shared<simcam::TemplateCaptureSource>(simcam::MakeJpegTemplate(64, 48),
                                                                                simcam::Bytes(), 64, 48));
    ASSERT_EQ(link.Connect(), 0);
    EXPECT_EQ(ReleaseAndWait(link), 2);
    ASSERT_EQ(link.ReceiveData(1, false, false), 0);
    WaitReady(link);
    EXPECT_EQ(link.ReceiveData(0, false, false), kCaptureProtocolError);
    EXPECT_EQ(link.GetReceiveStatus(), 1);
    EXPECT_EQ(Captures(), (std::set<std::string>{"DSC00001.JPG"}));
    EXPECT_STREQ(static_cast<const char*>(link.GetLastSavedFileName()), "DSC00001.JPG");
    EXPECT_NE(Log().find("]: Failed to get object \r\n"), std::string::npos);
}

TEST_F(PtpControlTest, ASizeLieChoosesNoAllocation)
{
    PTPControlMac& link = Start(Quick(), std::make_shared<PatternCaptureSource>(3 << 20, 3 << 20));
    ASSERT_EQ(link.Connect(), 0);
    ReleaseAndWait(link);
    // The object read in parts, as it is.
    const auto object = m_rig->camera.OldestObjectBytes();
    std::vector<unsigned char> parts(object->size());
    ASSERT_EQ(link.GetPartialObject(parts.data(), static_cast<unsigned long>(parts.size())), 0);
    EXPECT_TRUE(parts == *object);
    EXPECT_EQ(link.GetReceiveStatus(), 2);
    EXPECT_NE(Log().find("---> Start to getPartialObject [2621440]"), std::string::npos);

    SimFault lie;
    lie.kind = SimFault::Kind::sizeLie;
    m_rig->camera.SetFault(lie);
    ASSERT_EQ(link.ReceiveData(0, false, false), 0);
    // No download block was made for it (none is made before an object the link keeps); the object
    // went through the sink and is gone from the camera.
    EXPECT_EQ(link.GetBufferCapacity(), 0u);
    EXPECT_EQ(link.GetImageData(), nullptr);
    EXPECT_EQ(m_rig->camera.BufferCount(), 0u);
    EXPECT_TRUE(Captures().empty());
    EXPECT_EQ(GetApplication()->m_fileIndex, 0);
    EXPECT_EQ(Count(Log(), "is over the limit"), 1u);
    EXPECT_NE(Log().find("Object of 4294967280 bytes is over the limit, 3145728 bytes received and dropped"),
              std::string::npos);
}

TEST_F(PtpControlTest, OperationsAfterDisconnectAnswerNoDevice)
{
    PTPControlMac& link = Start();
    ASSERT_EQ(link.Connect(), 0);
    const ICAObject device = link.GetDevice();
    link.Disconnect();

    long value = 7;
    std::map<unsigned long, unsigned long> values;
    std::vector<unsigned char> buffer(16);
    EXPECT_EQ(link.SetControlDevice(0xD2C1, PTP_DTC_UINT16, 2), kCaptureNoDevice);
    EXPECT_EQ(link.SetDevicePropertyValue(0x5004, PTP_DTC_UINT8, 3), kCaptureNoDevice);
    EXPECT_EQ(link.GetDevicePropertyValue(0x5004, PTP_DTC_UINT8, value), kCaptureNoDevice);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(link.GetAllDevicePropValue(values), kCaptureNoDevice);
    EXPECT_EQ(link.ReceiveData(0, false, false), kCaptureNoDevice);
    EXPECT_EQ(link.GetPartialObject(buffer.data(), 16), kCaptureNoDevice);
    EXPECT_EQ(link.EnumDevicePropDesc(), 1);
    EXPECT_GE(Count(Log(), "PTP_FALSE -> "), 7u);

    // The panel's steps and the interval loop's polls race the disconnect: each answers a result,
    // and once it is done every call answers -9901.
    // The race checker's build is where the rounds find something; the plain build keeps them short.
    const int rounds =
#if defined(__SANITIZE_THREAD__)
        1000;
#else
        200;
#endif
    for (int round = 0; round < rounds; ++round)
    {
        link.AttachDeviceForTesting(device);
        std::atomic<bool> started{false};
        short last[2] = {0, 0};
        std::thread callers[2];
        for (int t = 0; t < 2; ++t)
            callers[t] = std::thread([&, t] {
                std::map<unsigned long, unsigned long> map;
                for (int i = 0; i < 100000; ++i)
                {
                    last[t] = t == 0 ? link.SetControlDevice(0x5007, PTP_DTC_INT8, i % 2 ? 1 : -1)
                                     : link.GetAllDevicePropValue(map);
                    started = true;
                    if (last[t] == kCaptureNoDevice)
                        break;
                }
            });
        while (!started)
            std::this_thread::yield();
        link.Disconnect();
        for (auto& caller : callers)
            caller.join();
        ASSERT_EQ(last[0], kCaptureNoDevice);
        ASSERT_EQ(last[1], kCaptureNoDevice);
    }
    link.AttachDeviceForTesting(device);
    EXPECT_EQ(link.GetDevicePropertyValue(0x5004, PTP_DTC_UINT8, value), 0);
}

TEST_F(PtpControlTest, ReleaseEndsTheLinkOnce)
{
    PTPControlMac& link = Start();
    ASSERT_EQ(link.Connect(), 0);
    EXPECT_EQ(link.Release(), 0);
    EXPECT_FALSE(link.IsConnect());
    EXPECT_FALSE(m_rig->camera.SessionOpen());
    EXPECT_EQ(link.GetBufferCapacity(), 0u);
    std::map<unsigned long, unsigned long> values;
    EXPECT_EQ(GetAllDevicePropValue(values), kCaptureNoDevice);
    EXPECT_EQ(link.Release(), 0);
    delete &link;
    EXPECT_EQ(PTPControlMac::m_pPTPCtrl, nullptr);
    EXPECT_EQ(GetPTPCtrl(), nullptr);
    EXPECT_EQ(GetAllDevicePropValue(values), kCaptureNoDevice);
}

TEST_F(PtpControlTest, ASessionThroughTheLinkAlone)
{
    // Five captures wait in the camera at connect.
    SimOptions options = Quick();
    options.backlog = 5;
    PTPControlMac& link = Start(options, SmallCaptures());
    ASSERT_EQ(link.Connect(), 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(GetAllDevicePropValue(g_mapPropValueList), 0);
    EXPECT_EQ(CopyPropValueList().at(0xD215) & 0x7FFF, 5u);

    // Every control and setting the panel and the controller send.
    struct Control
    {
        bool control;
        unsigned long code;
        PTP_DTC_DataType type;
        long value;
    };
    const Control controls[] = {
        {true, 0xD2C1, PTP_DTC_UINT16, 2},  {true, 0xD2C1, PTP_DTC_UINT16, 1},  {true, 0xD2C3, PTP_DTC_UINT16, 2},
        {true, 0xD2C3, PTP_DTC_UINT16, 1},  {true, 0xD2C4, PTP_DTC_UINT16, 2},  {true, 0xD2C4, PTP_DTC_UINT16, 1},
        {true, 0x5007, PTP_DTC_INT8, 1},    {true, 0x5010, PTP_DTC_INT8, -1},   {true, 0xD200, PTP_DTC_INT8, 1},
        {true, 0xD20D, PTP_DTC_INT8, 1},    {true, 0xD216, PTP_DTC_INT8, 1},    {false, 0x5005, PTP_DTC_UINT16, 0x8012},
        {false, 0x5013, PTP_DTC_UINT16, 1}, {false, 0xD20F, PTP_DTC_UINT16, 5500}, {false, 0xD210, PTP_DTC_UINT8, 128},
        {false, 0xD201, PTP_DTC_UINT8, 0x1F}, {false, 0xD203, PTP_DTC_UINT8, 2}, {false, 0xD211, PTP_DTC_UINT8, 1},
        {true, 0xD2C5, PTP_DTC_UINT16, 2},
    };
    int controlsSent = 0;
    auto control = [&](unsigned long code, long value, PTP_DTC_DataType type = PTP_DTC_UINT16) {
        ++controlsSent;
        return link.SetControlDevice(code, type, value);
    };
    for (const Control& c : controls)
        EXPECT_EQ(c.control ? control(c.code, c.value, c.type) : link.SetDevicePropertyValue(c.code, c.type, c.value), 0)
            << std::hex << c.code;
    EXPECT_EQ(m_rig->camera.BufferCount(), 5u);

    // The backlog goes to the dated folder.
    const std::string dated = static_cast<const char*>(GetCollectPath());
    link.SetReceiveDirectory(dated.c_str());
    std::map<std::string, std::vector<std::uint8_t>> expected; // path → bytes
    int index = 0;
    auto receive = [&](const std::string& folder, bool pair) {
        const unsigned short waiting = WaitReady(link);
        const auto bytes = m_rig->camera.OldestObjectBytes();
        const bool raw = (*bytes)[0] != 0xFF; // a JPEG starts with FF D8, a raw file with its TIFF order
        if (!pair)
            ++index;
        char name[32];
        // The simulator's JPEGs say sRGB, its raw files carry no ColorSpace.
        std::snprintf(name, sizeof name, raw ? "_DSC%04d.ZRW" : "DSC%05d.JPG", index);
        expected[folder + "/" + name] = *bytes;
        ASSERT_EQ(link.ReceiveData(waiting - 1, false, false), 0);
    };
    for (int i = 0; i < 5; ++i)
        receive(dated, false);

    // Then captures of every quality into the chosen folder, by the shutter or by the one-shot release.
    const std::string chosen = m_folder.Path("captures");
    link.SetReceiveDirectory(chosen.c_str());
    GetApplication()->LocateFirstIndex(chosen.c_str());
    const std::uint8_t qualities[] = {kQualityJpeg, kQualityRaw, kQualityRawJpeg};
    std::size_t files = 0;
    for (int shot = 0; files < 50; ++shot)
    {
        const std::uint8_t quality = files + 2 > 50 ? kQualityJpeg : qualities[shot % 3];
        ASSERT_EQ(link.SetDevicePropertyValue(0x5004, PTP_DTC_UINT8, quality), 0);
        if (shot % 2 == 0)
        {
            ASSERT_EQ(control(0xD2C1, 2), 0);
            ASSERT_EQ(control(0xD2C2, 2), 0);
            ASSERT_EQ(control(0xD2C2, 1), 0);
            ASSERT_EQ(control(0xD2C1, 1), 0);
        }
        else
            ASSERT_EQ(control(0xD2C7, 2), 0);
        receive(chosen, false);
        ++files;
        if (quality == kQualityRawJpeg)
        {
            receive(chosen, true);
            ++files;
        }
    }
    EXPECT_EQ(m_rig->camera.BufferCount(), 0u);

    std::set<std::string> names;
    for (const auto& [path, bytes] : expected)
    {
        EXPECT_TRUE(FileHolds(path, bytes)) << path;
        names.insert(std::filesystem::path(path).filename().string());
    }
    EXPECT_EQ(xptest::Names(dated).size(), 5u);
    EXPECT_EQ(Captures().size(), 50u);
    EXPECT_EQ(names.size(), expected.size());
    const std::string log = Log();
    EXPECT_EQ(Count(log, "]: Saved image file:"), 55u);
    EXPECT_EQ(Count(log, "]: ---> Start to get image object"), 55u);
    EXPECT_EQ(Count(log, "PTP_FALSE"), 0u);
    EXPECT_EQ(Count(log, "-> SetControlDevice["), static_cast<std::size_t>(controlsSent));
}
