// The document framework's whole path for generated raw files, shared by the headless run and the run
// under Qt's event loop: open on the main thread, the display cache in the planned order, a development
// change undone and redone through the command history, the saves, and Debian's tools checking every
// written file independently of our own readers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChartZrw.h"
#include "DevelopableZrw.h"
#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConvertManager.h"
#include "HfConvertTask.h"
#include "HfConverterSimple.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfDocumentCommands.h"
#include "HfDocumentController.h"
#include "HfDocumentWriter.h"
#include "HfImage.h"
#include "HfNotificationCodes.h"
#include "HfPixmap.h"
#include "HfTile.h"
#include "HfTransaction.h"
#include "HfVersion.h"
#include "KxfContext.h"
#include "Kx2Fixture.h"
#include "../NotificationRecorder.h"
#include "PictureVersion.h"
#include "RawFixture.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"
#include "plat/MainThreadQueue.h"
#include "HfTestApplication.h"

namespace hftest
{

// The sanitizers run many times slower: there the same path goes on a picture of a quarter the side.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kEndToEndShrink = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kEndToEndShrink = 4;
#else
inline constexpr int kEndToEndShrink = 1;
#endif
#else
inline constexpr int kEndToEndShrink = 1;
#endif

inline const Texts kEndToEndStrings = {
    {"Strings/ApplicationName", "Mireal End To End"},
    {"Strings/Quality/LowValue", "50"},
    {"Strings/Quality/MiddleValue", "70"},
    {"Strings/Quality/HighValue", "85"},
    {"Strings/Quality/MaxValue", "100"},
    {"Messages/NotDisplayedAgain", "Do not show again"},
};

// The generated raw files, made once per process and size: every case of a run shares them.
class GeneratedFiles
{
public:
    static const std::string& Zrw(int width, int height)
    {
        return instance().file("picture-" + std::to_string(width) + "x" + std::to_string(height) + ".ZRW",
                               [&] { return rawfixture::MakeZrwFile(rawfixture::DevelopableZrw(width, height)); });
    }
    static const std::string& Kx2()
    {
        return instance().file("camera.KX2", [] { return rawfixture::MakeKx2(rawfixture::CameraKx2(), nullptr); });
    }
    // The main job's file, as rawfixture_zrw writes it.
    static const std::string& ChartZrw(int width, int height)
    {
        return instance().file("chart-" + std::to_string(width) + "x" + std::to_string(height) + ".ZRW",
                               [&] { return rawfixture::ChartZrwFile(width, height); });
    }
    static const std::string& ChartKx2()
    {
        return instance().file("chart.KX2", [] {
            rawfixture::Kx2File d = rawfixture::CameraKx2();
            d.scene = rawfixture::ColourChart;
            d.orientation = 1;
            return rawfixture::MakeKx2(d, nullptr);
        });
    }

private:
    static GeneratedFiles& instance()
    {
        static GeneratedFiles files;
        return files;
    }
    const std::string& file(const std::string& name, const std::function<rawfixture::Bytes()>& make)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_paths.find(name);
        if (found == m_paths.end())
        {
            const std::string path = m_folder.Path(name);
            const rawfixture::Bytes bytes = make();
            EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end()))) << path;
            found = m_paths.emplace(name, path).first;
        }
        return found->second;
    }

    std::mutex m_lock;
    xptest::TempFolder m_folder{"hfe2e-files"};
    std::map<std::string, std::string> m_paths;
};

// Lines of a tool's report holding the marker.
inline std::vector<std::string> LinesWith(const std::string& report, const std::string& marker)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < report.size())
    {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(at, end - at);
        if (line.find(marker) != std::string::npos)
            found.push_back(line);
        at = end + 1;
    }
    return found;
}

inline std::string Quote(const std::string& path)
{
    return "'" + path + "'";
}

// A binary PPM (P6, maxval 255 or 65535) as samples; empty when it is not one.
struct Samples
{
    long width = 0;
    long height = 0;
    int maxValue = 0;
    std::vector<uint16_t> values; // R, G, B per pixel, row-major
};

inline Samples ParsePpm(const std::string& bytes)
{
    Samples samples;
    std::size_t at = 0;
    auto number = [&]() -> long {
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#'))
        {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            else
                ++at;
        }
        long value = 0;
        bool any = false;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
        {
            value = value * 10 + (bytes[at++] - '0');
            any = true;
        }
        return any ? value : -1;
    };
    if (bytes.compare(0, 2, "P6") != 0)
        return samples;
    at = 2;
    const long width = number();
    const long height = number();
    const long maxValue = number();
    if (width <= 0 || height <= 0 || (maxValue != 255 && maxValue != 65535) || at >= bytes.size())
        return samples;
    ++at; // the one white-space character before the samples
    const std::size_t count = static_cast<std::size_t>(width * height * 3);
    const std::size_t sampleBytes = maxValue == 255 ? 1 : 2;
    if (bytes.size() - at < count * sampleBytes)
        return samples;
    samples.values.resize(count);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    for (std::size_t i = 0; i < count; ++i)
        samples.values[i] = sampleBytes == 1 ? data[i] : static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    samples.width = width;
    samples.height = height;
    samples.maxValue = static_cast<int>(maxValue);
    return samples;
}

// The samples of an RGB output pixmap (8 or 16 bits a channel, interleaved rows without padding).
inline Samples PixmapSamples(const HfPixmap& pixmap)
{
    Samples samples;
    samples.width = pixmap.Width();
    samples.height = pixmap.Height();
    const std::size_t count = static_cast<std::size_t>(samples.width * samples.height * 3);
    samples.values.resize(count);
    if (pixmap.GetPixmapType() == hfPixmapTypeRGB16)
    {
        samples.maxValue = 65535;
        const auto* data = static_cast<const uint16_t*>(pixmap.GetBuffer());
        std::copy(data, data + count, samples.values.begin());
    }
    else
    {
        samples.maxValue = 255;
        const auto* data = static_cast<const uint8_t*>(pixmap.GetBuffer());
        std::copy(data, data + count, samples.values.begin());
    }
    return samples;
}

inline double Psnr(const Samples& a, const Samples& b)
{
    if (a.values.size() != b.values.size() || a.values.empty())
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.values.size(); ++i)
    {
        const double d = double(a.values[i]) - double(b.values[i]);
        sum += d * d;
    }
    if (sum == 0.0)
        return 99.0;
    const double mse = sum / double(a.values.size());
    return 10.0 * std::log10(double(a.maxValue) * a.maxValue / mse);
}

// Debian's tools on the written files. A tool that is not installed is noted and its checks left out;
// the case is skipped at its end. Every exiftool warning met is kept with the file it came from.
class Validators
{
public:
    // The program name the writer puts in the Software tag.
    std::string m_software = "Mireal End To End";

    bool Have(const std::string& tool)
    {
        if (xptest::HaveTool(tool.c_str()))
            return true;
        m_missing.insert(tool);
        return false;
    }

    // exiftool finds no error and no warning beyond the explained ones; exiv2 sees the Exif date of
    // the shot and the program as the software.
    void CheckMetadata(const std::string& path, const std::vector<std::string>& explainedWarnings, bool exiv2 = true)
    {
        bool ok = false;
        if (Have("exiftool"))
        {
            const std::string report = xptest::CommandOutput("exiftool -validate -warning -a " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << report;
            EXPECT_NE(report.find("Validate"), std::string::npos) << report;
            EXPECT_TRUE(LinesWith(report, "Error").empty()) << path << "\n" << report;
            for (const std::string& line : LinesWith(report, "Warning  "))
            {
                const bool explained = std::any_of(explainedWarnings.begin(), explainedWarnings.end(),
                                                   [&](const std::string& w) { return line.find(w) != std::string::npos; });
                EXPECT_TRUE(explained) << path << ": " << line;
            }
        }
        if (exiv2 && Have("exiv2"))
        {
            const std::string values = xptest::CommandOutput("exiv2 -pv " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << values;
            const std::vector<std::string> date = LinesWith(values, "DateTimeOriginal");
            ASSERT_EQ(date.size(), 1u) << path << "\n" << values;
            EXPECT_NE(date[0].find(" Photo "), std::string::npos) << date[0]; // in the Exif IFD
            const std::vector<std::string> software = LinesWith(values, " Software ");
            ASSERT_EQ(software.size(), 1u) << path << "\n" << values;
            EXPECT_NE(software[0].find(m_software), std::string::npos) << software[0];
        }
    }

    // djpeg decodes it without a word (at width × height unless width is negative), jpeginfo checks it
    // whole; the decoded samples, empty without djpeg.
    Samples CheckJpeg(const std::string& path, long width, long height, bool keep = true)
    {
        Samples decoded;
        bool ok = false;
        if (Have("djpeg"))
        {
            const std::string complaints = path + ".djpeg";
            const std::string pixels = xptest::CommandOutput("djpeg -pnm " + Quote(path) + " 2>" + Quote(complaints), &ok);
            decoded = ParsePpm(pixels);
            EXPECT_TRUE(ok);
            EXPECT_EQ(xptest::ReadFile(complaints), "") << path;
            std::filesystem::remove(complaints);
            if (width >= 0)
            {
                EXPECT_EQ(decoded.width, width) << path;
                EXPECT_EQ(decoded.height, height) << path;
            }
            if (!keep)
                decoded = Samples();
        }
        if (Have("jpeginfo"))
        {
            const std::string info = xptest::CommandOutput("jpeginfo -c " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << info;
            EXPECT_NE(info.find(" OK"), std::string::npos) << info;
            EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
            EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;
        }
        CheckMetadata(path, JpegWarnings());
        return decoded;
    }

    // tiffinfo reads it without a complaint and finds the sample size and the profile exactly when one
    // is expected; the samples as ImageMagick decodes them, untouched by the profile, empty without it.
    Samples CheckTiff(const std::string& path, long bits, bool profile, bool decode = true)
    {
        Samples decoded;
        bool ok = false;
        if (Have("tiffinfo"))
        {
            const std::string info = xptest::CommandOutput("tiffinfo -D " + Quote(path) + " 2>&1", &ok);
            EXPECT_TRUE(ok) << info;
            EXPECT_NE(info.find("Bits/Sample: " + std::to_string(bits)), std::string::npos) << info;
            EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
            EXPECT_EQ(info.find("ICC Profile: <present>") != std::string::npos, profile) << path << "\n" << info;
            for (const std::string& line : LinesWith(info, "Warning"))
                EXPECT_NE(line.find("Unknown field with tag 40965 (0xa005)"), std::string::npos) << line;
            EXPECT_TRUE(LinesWith(info, "Error").empty()) << info;
        }
        if (decode && Have("convert"))
            decoded = ParsePpm(xptest::CommandOutput(
                "convert " + Quote(path) + " -depth " + std::to_string(bits) + " ppm:- 2>/dev/null", &ok));
        CheckMetadata(path, TiffWarnings());
        return decoded;
    }

    // The explained warnings: the thumbnail's IFD keeps the source's ImageWidth and ImageLength, which
    // Exif leaves out for a compressed thumbnail; the screennail record lies after the Exif block, where
    // the maker note's entry points, beyond what exiftool reads as the block.
    static std::vector<std::string> JpegWarnings()
    {
        return {"[minor] IFD1 tag 0x0100 ImageWidth is not allowed in JPEG",
                "[minor] IFD1 tag 0x0101 ImageHeight is not allowed in JPEG",
                "[minor] Bad offset for MakerNotes tag 0x2001"};
    }
    // The interoperability IFD that Exif defines for JPEG is written into TIFF files too.
    static std::vector<std::string> TiffWarnings()
    {
        return {"[minor] InteropIFD tag 0x0001 InteropIndex is not allowed in TIFF"};
    }

    void SkipIfMissing() const
    {
        if (!m_missing.empty())
        {
            std::string names;
            for (const std::string& tool : m_missing)
                names += " " + tool;
            GTEST_SKIP() << "not installed:" << names;
        }
    }

private:
    std::set<std::string> m_missing;
};

// Which convert tasks and rectangles a document's conversions announced, in delivery order.
struct Announced
{
    std::vector<const HfConvertTask*> finished; // the first delivery of each finished task
    std::map<int, std::vector<XpRectTemplate<long>>> rects; // by level
    int committed = 0;
    long lastProgress = -1;
};

// The framework's application, started as the browser with the writers' strings and several conversion
// workers, for the whole path of a document; the main thread runs the loop RunOnMain provides.
class EndToEnd : public ApplicationTest
{
protected:
    static constexpr long kWorkers = 8;
    static constexpr unsigned long kWaitSeconds = 240;

    void SetUp() override
    {
        ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", kEndToEndStrings);
        HfConvertManager::SetWorkerCountForTesting(kWorkers);
        // The program's profiles among its resources: the writers embed them where they should.
        for (const char* profile : {"WideGamutRGB.icc", "Tavu_AdobeRGB_1998.icc"})
            std::filesystem::copy_file(std::string(XP_PROFILES_DIR) + "/" + profile,
                                       m_folder.Path(std::string("Resources/") + profile));
        Start(Kind());
        m_recorder = std::make_unique<NotificationRecorder>();
        std::filesystem::create_directories(m_folder.Path("out"));
    }
    void TearDown() override
    {
        for (const XpSharedPtr<HfDocument>& document : m_documents)
            controller().CloseDocument(document);
        m_documents.clear();
        m_recorder.reset();
        ApplicationTest::TearDown();
        HfConvertManager::SetWorkerCountForTesting(0);
    }

    virtual HfProgramKind Kind() const { return HfProgramKind::Browser; }
    // Runs the body on the main thread inside the program's loop and returns once it is done.
    virtual void RunOnMain(const std::function<void()>& body) = 0;

    HfDocumentController& controller() { return *HfGetDocumentController(); }
    std::string Out(const std::string& name) { return m_folder.Path("out/" + name); }

    // A copy of the generated file under a name of its own, opened on the main thread.
    XpSharedPtr<HfDocument> Open(const std::string& source, const std::string& name)
    {
        const std::string path = m_folder.Path(name);
        std::error_code error;
        std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << error.message();
        EXPECT_TRUE(plat::MainThreadQueue::Instance().IsMainThread());
        long code = -1;
        XpSharedPtr<HfDocument> document = controller().OpenDocument(path.c_str(), code, nullptr);
        EXPECT_TRUE(document) << name << ": " << std::hex << code;
        EXPECT_EQ(code, 0);
        if (document)
            m_documents.push_back(document);
        return document;
    }

    static HfDocumentController::hfNeedPixmapParameters Display(hfImageResolution level, bool single,
                                                                 const XpRectTemplate<long>& visible)
    {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = hfPixmapTypeCache7;
        request.m_imageType = hfImageTypeMain;
        request.m_colorSpace = hfColorSpaceSRGB;
        request.m_resolution = level;
        request.m_singleResolution = single;
        request.m_visibleRect = visible;
        request.m_effectFlags = 7;
        request.m_oobFlags = 0;
        request.m_abortFirst = false;
        request.m_aspectMode = 0;
        return request;
    }
    // What a writer asks for.
    static HfDocumentController::hfNeedPixmapParameters Output(hfPixmapType type, hfColorSpace space)
    {
        HfDocumentController::hfNeedPixmapParameters request;
        request.m_pixmapType = type;
        request.m_imageType = hfImageTypeMain;
        request.m_colorSpace = space;
        request.m_resolution = hfImageResolutionBrowserFull;
        request.m_singleResolution = true;
        request.m_effectFlags = 3;
        request.m_oobFlags = 0;
        request.m_abortFirst = false;
        request.m_aspectMode = 0;
        return request;
    }

    // The request converted whole; waits on the main thread, which keeps the loop served.
    XpSharedPtr<HfTransaction> Convert(const XpSharedPtr<HfDocument>& document,
                                       const HfDocumentController::hfNeedPixmapParameters& request, bool noRotation)
    {
        const XpSharedPtr<HfTransaction> transaction = controller().NeedPixmap(document, request, noRotation);
        EXPECT_TRUE(transaction);
        if (transaction)
        {
            EXPECT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
        }
        return transaction;
    }

    // The display cache's pixels at a level.
    static std::vector<uint8_t> DisplayPixels(const XpSharedPtr<HfDocument>& document, hfImageResolution level)
    {
        const XpSharedPtr<HfPixmap> cache = document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeCache7, level);
        if (!cache || !cache->GetTileArray().IsValid() || cache->GetBuffer() == nullptr)
        {
            ADD_FAILURE() << "no valid display cache at level " << level;
            return {};
        }
        const auto* data = static_cast<const uint8_t*>(cache->GetBuffer());
        return std::vector<uint8_t>(data, data + cache->GetBufferBytes());
    }

    // Collects the document's announcements until the request's committed notification came and no
    // task of it is left unannounced; each finished task counts once, re-deliveries left out.
    Announced Collect(const XpSharedPtr<HfDocument>& document, std::size_t tasks)
    {
        Announced announced;
        std::set<const HfConvertTask*> seen;
        // The rectangles follow the tasks' announcements on the dispatch thread, later when the
        // document was busy then: one for each task.
        std::size_t rects = 0;
        for (int round = 0; round < 400 && (announced.committed == 0 || seen.size() < tasks || rects < tasks ||
                                            announced.lastProgress != 100);
             ++round)
        {
            if (round > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            for (const XpSharedPtr<HfNotification>& notification : m_recorder->Flush())
            {
                if (notification->GetDocument() != document)
                    continue;
                const long type = notification->GetNotificationType();
                switch (notification->GetId())
                {
                case hfNotifyConvertTaskFinished:
                    if (type == xfNotificationTypeInternal)
                    {
                        const auto* task = dynamic_cast<const HfConvertTask*>(notification->GetObject().get());
                        if (task != nullptr && seen.insert(task).second)
                            announced.finished.push_back(task);
                    }
                    break;
                case hfNotifyConversionComplete:
                    if (type == xfNotificationTypeInternal)
                        ++announced.committed;
                    break;
                case hfNotifyConversionProgress:
                    if (type == xfNotificationTypeProgress)
                        announced.lastProgress = static_cast<HfNotificationProgress*>(notification.get())->GetProgress();
                    else if (const auto rect = xpshared_dynamic_cast<HfUpdateRect>(notification->GetObject()))
                    {
                        announced.rects[rect->m_resolution].push_back(rect->m_rect);
                        ++rects;
                    }
                    break;
                default:
                    break;
                }
            }
        }
        return announced;
    }

    // ---- The walk's steps ------------------------------------------------------------------------

    // The display cache at every level the browser reads, the visible rectangle in the centre: the plan
    // goes level by level, the visible tiles first, at full size the enlarged preview first, then by the
    // distance from the centre, with falling priorities; the workers finish the tasks in that order
    // give or take the tasks running beside each other; the announced rectangles cover every level;
    // the request commits once.
    void DisplayCacheInPlannedOrder(const XpSharedPtr<HfDocument>& document)
    {
        HfImage* image = document->GetImage(hfImageTypeMain);
        const XpSharedPtr<HfPixmap> original = image->GetOriginalPixmap(hfImageResolutionBrowserFull);
        ASSERT_TRUE(original);
        const long width = original->Width();
        const long height = original->Height();
        const XpRectTemplate<long> visible(width / 2 - width / 8, height / 2 - height / 8, width / 2 + width / 8,
                                           height / 2 + height / 8);
        m_recorder->Flush();

        const XpSharedPtr<HfTransaction> transaction =
            controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, visible), false);
        ASSERT_TRUE(transaction);

        struct Step
        {
            const HfConvertTask* task;
            long priority;
            int level;
            bool visible;
            bool zoom;
            double distance;
        };
        std::vector<Step> plan;
        std::map<const HfConvertTask*, std::size_t> index;
        for (unsigned long i = 0; i < transaction->GetTransationObjectCount(); ++i)
        {
            const auto composite = xpshared_dynamic_cast<HfConvertTaskComposite>(transaction->GetTransactionObject(i));
            ASSERT_TRUE(composite && !composite->IsEmpty()) << i;
            const XpSharedPtr<HfConvertTask> last = composite->GetConvertTask(composite->GetConvertTaskCount() - 1);
            const XpSharedPtr<HfPixmap> pixmap = last->GetDestinationTile()->GetPixmap().lock();
            ASSERT_TRUE(pixmap);
            const XpRectTemplate<long> rect = last->GetDestinationTile()->GetRect();
            const bool intersects = XpRectTemplate<long>::IsIntersected(rect, visible);
            const double distance = std::abs((rect.left + rect.right) / 2.0 - (visible.left + visible.right) / 2.0) +
                                    std::abs((rect.top + rect.bottom) / 2.0 - (visible.top + visible.bottom) / 2.0);
            index[composite.get()] = plan.size();
            plan.push_back({composite.get(), composite->GetPriority(), pixmap->GetResolution(), intersects,
                            dynamic_cast<HfConverterZoomImage*>(last->GetConverter().get()) != nullptr, distance});
        }
        ASSERT_FALSE(plan.empty());
        std::set<int> levels;
        for (const Step& step : plan)
            levels.insert(step.level);
        EXPECT_EQ(levels, (std::set<int>{hfImageResolutionIcon, hfImageResolutionThumbnail, hfImageResolutionBrowserFull}));
        EXPECT_EQ(plan.front().level, hfImageResolutionIcon);
        const long n = static_cast<long>(plan.size());
        const long base = plan[0].priority - n - (4 - plan[0].level) * 10000;
        std::size_t zooms = 0;
        for (long i = 0; i < n; ++i)
        {
            const Step& step = plan[static_cast<std::size_t>(i)];
            zooms += step.zoom ? 1 : 0;
            EXPECT_EQ(step.priority, base + n - i + (4 - step.level) * 10000) << i;
            if (i == 0)
                continue;
            const Step& before = plan[static_cast<std::size_t>(i - 1)];
            const auto key = [](const Step& s) { return std::make_tuple(s.level, !s.visible, !s.zoom); };
            EXPECT_LE(key(before), key(step)) << i;
            if (key(before) == key(step))
            {
                EXPECT_LE(before.distance, step.distance + 1.0) << i; // centres may be rounded
            }
        }
        EXPECT_GT(zooms, 0u);
        // Whatever the full size shows first is an enlarged preview of the visible part.
        const auto firstFull = std::find_if(plan.begin(), plan.end(),
                                            [](const Step& s) { return s.level == hfImageResolutionBrowserFull; });
        ASSERT_NE(firstFull, plan.end());
        EXPECT_TRUE(firstFull->zoom && firstFull->visible);

        ASSERT_EQ(transaction->WaitComplete(kWaitSeconds), 0);
        // An enlarged preview whose source tile was not converted in time gives up without a word;
        // every other task finishes and is announced.
        std::size_t succeeded = 0;
        for (const Step& step : plan)
        {
            if (step.task->GetCompleteCode() == 0)
                ++succeeded;
            else
                EXPECT_TRUE(step.zoom && step.task->GetCompleteCode() == 0x8402)
                    << "level " << step.level << " code " << std::hex << step.task->GetCompleteCode();
        }
        const Announced announced = Collect(document, succeeded);
        EXPECT_EQ(announced.committed, 1);
        EXPECT_EQ(announced.lastProgress, 100);
        ASSERT_EQ(announced.finished.size(), succeeded);
        // A task is taken only after every task planned before it was taken, and a worker announces
        // its task before it takes another: before a task is announced, every task planned before it
        // was announced, gave up, or still runs on one of the other workers.
        std::vector<std::size_t> gaveUpBefore(plan.size() + 1, 0);
        for (std::size_t i = 0; i < plan.size(); ++i)
            gaveUpBefore[i + 1] = gaveUpBefore[i] + (plan[i].task->GetCompleteCode() != 0 ? 1 : 0);
        for (std::size_t k = 0; k < announced.finished.size(); ++k)
        {
            const auto found = index.find(announced.finished[k]);
            ASSERT_NE(found, index.end()) << k;
            EXPECT_LE(found->second, k + gaveUpBefore[found->second] + kWorkers - 1) << "announced as " << k;
        }

        for (const int level : levels)
        {
            SCOPED_TRACE(testing::Message() << "level " << level);
            const XpSharedPtr<HfPixmap> cache = image->GetPixmap(hfPixmapTypeCache7, static_cast<hfImageResolution>(level));
            ASSERT_TRUE(cache);
            EXPECT_TRUE(cache->GetTileArray().IsValid());
            const long w = cache->Width();
            const long h = cache->Height();
            std::vector<uint8_t> covered(static_cast<std::size_t>(w * h), 0);
            const auto found = announced.rects.find(level);
            ASSERT_NE(found, announced.rects.end());
            for (const XpRectTemplate<long>& rect : found->second)
            {
                ASSERT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= w && rect.bottom <= h)
                    << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
                for (long y = rect.top; y < rect.bottom; ++y)
                    std::fill_n(covered.begin() + y * w + rect.left, rect.right - rect.left, uint8_t(1));
            }
            EXPECT_EQ(std::count(covered.begin(), covered.end(), uint8_t(0)), 0);
        }
    }

    // The main image's settings with another exposure.
    static std::unique_ptr<HfDevelopmentParameters> WithExposure(const XpSharedPtr<HfDocument>& document, int exposure)
    {
        std::unique_ptr<HfDevelopmentParameters> parameters(
            document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().Clone());
        parameters->GetCurrentAdjuster()->userExposure = exposure;
        return parameters;
    }
    static int Exposure(const XpSharedPtr<HfDocument>& document)
    {
        return document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetCurrentAdjuster()->userExposure;
    }

    // The two smaller levels of the display cache, converted anew.
    std::vector<std::vector<uint8_t>> SmallDisplay(const XpSharedPtr<HfDocument>& document)
    {
        Convert(document, Display(hfImageResolutionThumbnail, true, {}), false);
        return {DisplayPixels(document, hfImageResolutionIcon), DisplayPixels(document, hfImageResolutionThumbnail)};
    }

    static constexpr int m_exposureA = 40;
    static constexpr int m_exposureB = -30;

    // Version A gets an exposure through the command history, undone and redone;
    // the display after each step equals a fresh development of the same settings. Then version B,
    // made from A with another exposure, becomes the current version.
    void DevelopmentUndoRedo(const XpSharedPtr<HfDocument>& document, const std::string& source)
    {
        // A new raw file opens with the as-shot version and a current one to edit, A.
        HfVersionManager* versions = document->GetVersionManager();
        ASSERT_EQ(versions->GetVersionCount(), 2ul);
        const unsigned long a = versions->GetCurrentVersionID();
        ASSERT_NE(a, versions->GetAsShotVersionID());
        ASSERT_EQ(versions->GetEditingVersionID(), a);
        const std::vector<std::vector<uint8_t>> before = SmallDisplay(document);
        const int shot = Exposure(document);

        HfExecuteCommand(XpSharedPtr<HfCommand>(
            new HfCommandDevelopment(document, hfCommandIdExposure, *WithExposure(document, m_exposureA))));
        EXPECT_EQ(Exposure(document), m_exposureA);
        EXPECT_EQ(document->GetCommandHistory()->GetUndoCommandCount(), 1);
        const std::vector<std::vector<uint8_t>> after = SmallDisplay(document);
        EXPECT_NE(after, before);

        ASSERT_EQ(controller().Undo(document), 0);
        EXPECT_EQ(Exposure(document), shot);
        EXPECT_TRUE(SmallDisplay(document) == before);
        ASSERT_EQ(controller().Redo(document), 0);
        EXPECT_EQ(Exposure(document), m_exposureA);
        EXPECT_TRUE(SmallDisplay(document) == after);

        // A document of its own, developed once with the same settings.
        const XpSharedPtr<HfDocument> fresh = Open(source, "fresh.ZRW");
        ASSERT_TRUE(fresh);
        ASSERT_EQ(controller().Develop(fresh, hfImageTypeMain, *WithExposure(document, m_exposureA), 7, false), 0);
        EXPECT_TRUE(SmallDisplay(fresh) == after);
        controller().CloseDocument(fresh);
        m_documents.erase(std::find(m_documents.begin(), m_documents.end(), fresh));

        unsigned long b = 0;
        ASSERT_EQ(controller().AddVersion(document, a, b), 0);
        HfExecuteCommand(XpSharedPtr<HfCommand>(
            new HfCommandDevelopment(document, hfCommandIdExposure, *WithExposure(document, m_exposureB))));
        ASSERT_EQ(controller().ChangeCurrentVersion(document, b), 0);
        EXPECT_EQ(versions->GetCurrentVersionID(), b);
        EXPECT_EQ(Exposure(document), m_exposureB);
    }

    // ---- Saves -----------------------------------------------------------------------------------

    struct Save
    {
        const char* name;
        hfPixmapType type; // 4: the raw file
        hfColorSpace space;
        long detail;       // JPEG quality level, TIFF bits
    };

    // Starts the save through the controller's typed saves, as the programs' menus do.
    long StartSave(const XpSharedPtr<HfDocument>& document, const Save& save)
    {
        const XpStringT<char> path(Out(save.name).c_str());
        if (save.type == hfPixmapTypeKXF)
            return controller().SaveDocumentAsKXF(false, document, path, save.space, hfStoreImageAreaWhole);
        if (std::string(save.name).ends_with(".jpg"))
            return controller().SaveDocumentAsJPEG(false, document, path, save.space, hfStoreImageAreaWhole,
                                                   static_cast<hfQuality>(save.detail));
        return controller().SaveDocumentAsTIFF(false, document, path, save.space, hfStoreImageAreaWhole, save.detail);
    }

    // The completion code of the document's writer once it ended; the main loop is served meanwhile.
    long FinishSave(const XpSharedPtr<HfDocument>& document)
    {
        const XpSharedPtr<HfDocumentWriter> writer = document->GetDocumentWriter();
        if (!writer)
            return -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
        while (!writer->WasCompleted() && std::chrono::steady_clock::now() < end)
            if (!plat::MainThreadQueue::Instance().DispatchOne())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(writer->WasCompleted());
        return writer->GetCompleteCode();
    }

    // The written file against what the pixel family makes of the same settings: TIFF exactly, JPEG
    // within the encoder's loss at its highest quality.
    void CheckSaved(const XpSharedPtr<HfDocument>& document, const Save& save, Validators& validators)
    {
        const std::string path = Out(save.name);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        if (save.type == hfPixmapTypeKXF)
        {
            validators.CheckMetadata(path, RawWarnings(), false);
            return;
        }
        const bool isJpeg = std::string(save.name).ends_with(".jpg");
        if (isJpeg && save.detail != hfQualityMaximum)
        {
            const XpSharedPtr<HfPixmap> original =
                document->GetImage(hfImageTypeMain)->GetOriginalPixmap(hfImageResolutionBrowserFull);
            ASSERT_TRUE(original);
            validators.CheckJpeg(path, original->Width(), original->Height(), false);
            return;
        }
        Convert(document, Output(save.type, save.space), true);
        const XpSharedPtr<HfPixmap> expected =
            document->GetImage(hfImageTypeMain)->GetPixmap(save.type, hfImageResolutionBrowserFull);
        ASSERT_TRUE(expected && expected->GetTileArray().IsValid());
        const Samples reference = PixmapSamples(*expected);
        document->GetImage(hfImageTypeMain)->RemovePixmapsByType(save.type);
        if (isJpeg)
        {
            const Samples decoded = validators.CheckJpeg(path, reference.width, reference.height);
            if (!decoded.values.empty())
            {
                EXPECT_GE(Psnr(decoded, reference), 40.0) << path;
            }
        }
        else
        {
            const bool profile = save.space == hfColorSpaceWideGamutRGBD50 ||
                                 (save.space == hfColorSpaceAdobeRGB && HfGetProgramKind() == HfProgramKind::Converter);
            const Samples decoded = validators.CheckTiff(path, save.detail, profile);
            if (!decoded.values.empty())
            {
                EXPECT_EQ(decoded.width, reference.width);
                EXPECT_EQ(decoded.height, reference.height);
                EXPECT_TRUE(decoded.values == reference.values) << path << " differs from the pixel family's output";
            }
        }
    }

    // exiftool on the written raw file, what its layout has by design: the private raw tags and the
    // table's tag order in the raw IFD, 16-bit samples against 12 bits a sample, the camera's zero
    // dates and 0/0 exposure kept, the Exif and IFD0 tags that a plain TIFF does not take, an IFD0
    // without an image of its own.
    static std::vector<std::string> RawWarnings()
    {
        return {"[minor] Non-standard SubIFD tag 0x70",
                "[minor] Unknown SubIFD tag 0x70",
                "Entries in SubIFD are out of order",
                " out of sequence in SubIFD",
                "[minor] Oversized SubIFD StripByteCounts",
                "[minor] Month+Day out of range for EXIF:",
                "[minor] Undefined value for ExifIFD:ExposureTime",
                "[minor] Undefined value for ExifIFD:FNumber",
                " is not allowed in TIFF",
                "Missing required TIFF IFD0 tag 0x01"};
    }

    // The written raw file, read back by the raw layer: the file's own first version, then A and B,
    // B current, with the exposures they were given.
    void CheckSavedVersions(const std::string& path)
    {
        tavu_ostrel_utility::KXF reopened(false);
        ASSERT_EQ(reopened.Open(path.c_str(), true), tavu_morvane::ErrorNone);
        tavu_ostrel_utility::PicVersionMgr* saved = reopened.GetPicVersionMgr();
        ASSERT_NE(saved, nullptr);
        ASSERT_EQ(saved->GetNumPicVersion(), 3u);
        EXPECT_EQ(saved->GetIndexByID(saved->GetCurrentPicVersionID()), 2);
        EXPECT_EQ(saved->GetVersionByIndex(1)->GetAdjuster().userExposure, m_exposureA);
        EXPECT_EQ(saved->GetVersionByIndex(2)->GetAdjuster().userExposure, m_exposureB);
    }

    // Hidden names too: a temporary left behind would show.
    std::set<std::string> OutFiles()
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path("out")))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The whole path on one document of the given size.
    void Walk(int width, int height)
    {
        const std::string& source = GeneratedFiles::Zrw(width, height);
        Validators validators;
        RunOnMain([&] {
            const XpSharedPtr<HfDocument> document = Open(source, "picture.ZRW");
            ASSERT_TRUE(document);
            DisplayCacheInPlannedOrder(document);
            if (HasFatalFailure())
                return;
            DevelopmentUndoRedo(document, source);
            if (HasFatalFailure())
                return;

            const Save saves[] = {
                {"high.jpg", hfPixmapTypeRGB8, hfColorSpaceSRGB, hfQualityHigh},
                {"max.jpg", hfPixmapTypeRGB8, hfColorSpaceSRGB, hfQualityMaximum},
                {"adobe8.tif", hfPixmapTypeRGB8, hfColorSpaceAdobeRGB, 8},
                {"wide16.tif", hfPixmapTypeRGB16, hfColorSpaceWideGamutRGBD50, 16},
                {"saved.ZRW", hfPixmapTypeKXF, hfColorSpaceSRGB, 0},
            };
            for (const Save& save : saves)
            {
                SCOPED_TRACE(save.name);
                // The view's conversion still runs when the first save starts; the save stops it.
                const XpSharedPtr<HfTransaction> view =
                    &save == saves ? controller().NeedPixmap(document, Display(hfImageResolutionBrowserFull, false, {}), false)
                                   : XpSharedPtr<HfTransaction>();
                const bool viewRunning = view && !view->WasCommitted();
                EXPECT_TRUE(&save != saves || viewRunning);
                ASSERT_EQ(StartSave(document, save), 0);
                if (viewRunning)
                {
                    EXPECT_NE(document->GetImage(hfImageTypeMain)->GetConvertTransaction(), view);
                    bool aborted = false;
                    for (unsigned long i = 0; i < view->GetTransationObjectCount(); ++i)
                        aborted = aborted || view->GetTransactionObject(i)->WasAborted();
                    EXPECT_TRUE(aborted);
                }
                ASSERT_EQ(FinishSave(document), 0);
                CheckSaved(document, save, validators);
            }
            CheckSavedVersions(Out("saved.ZRW"));
            EXPECT_EQ(OutFiles(), (std::set<std::string>{"high.jpg", "max.jpg", "adobe8.tif", "wide16.tif", "saved.ZRW"}));
        });
        validators.SkipIfMissing();
    }

    // Four documents, one of them a KX2, save at once on the workers; each file is whole and passes the
    // checks, and no temporary is left beside them.
    void FourDocumentsAtOnce(int width, int height)
    {
        const std::string& source = GeneratedFiles::Zrw(width, height);
        const std::string& camera = GeneratedFiles::Kx2();
        Validators validators;
        RunOnMain([&] {
            struct Job
            {
                XpSharedPtr<HfDocument> document;
                Save save;
            };
            std::vector<Job> jobs = {
                {Open(source, "one.ZRW"), {"one.jpg", hfPixmapTypeRGB8, hfColorSpaceSRGB, hfQualityMaximum}},
                {Open(source, "two.ZRW"), {"two.tif", hfPixmapTypeRGB8, hfColorSpaceAdobeRGB, 8}},
                {Open(source, "three.ZRW"), {"three.tif", hfPixmapTypeRGB16, hfColorSpaceWideGamutRGBD50, 16}},
                {Open(camera, "camera.KX2"), {"camera.ZRW", hfPixmapTypeKXF, hfColorSpaceSRGB, 0}},
            };
            for (const Job& job : jobs)
                ASSERT_TRUE(job.document);
            for (const Job& job : jobs)
                ASSERT_EQ(StartSave(job.document, job.save), 0) << job.save.name;
            for (const Job& job : jobs)
                EXPECT_EQ(FinishSave(job.document), 0) << job.save.name;
            EXPECT_EQ(OutFiles(), (std::set<std::string>{"one.jpg", "two.tif", "three.tif", "camera.ZRW"}));

            const XpSharedPtr<HfPixmap> original =
                jobs[0].document->GetImage(hfImageTypeMain)->GetOriginalPixmap(hfImageResolutionBrowserFull);
            ASSERT_TRUE(original);
            validators.CheckJpeg(Out("one.jpg"), original->Width(), original->Height());
            validators.CheckTiff(Out("two.tif"), 8, false, false);
            validators.CheckTiff(Out("three.tif"), 16, true, false);
            validators.CheckMetadata(Out("camera.ZRW"), RawWarnings(), false);
            tavu_ostrel_utility::KXF reopened(false);
            EXPECT_EQ(reopened.Open(Out("camera.ZRW").c_str(), true), tavu_morvane::ErrorNone);
        });
        validators.SkipIfMissing();
    }

    std::unique_ptr<NotificationRecorder> m_recorder;
    std::vector<XpSharedPtr<HfDocument>> m_documents;
};

} // namespace hftest
