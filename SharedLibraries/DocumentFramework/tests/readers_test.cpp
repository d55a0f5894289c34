// Document readers: the levels a JPEG or TIFF file fills, the colour space and rotation its profile and
// tags give, the damaged-file questions and the repair that follows a Yes, raw files with their versions,
// aspect code and rectangles, the locked path-to-version map, and a damaged-file question that reaches
// the user while a dispatch-thread observer waits for the document's lock.

#include "ColorSpace.h"
#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfDocumentReader.h"
#include "HfNotificationCodes.h"
#include "HfNotificationManager.h"
#include "HfProgramKind.h"
#include "support/HfTestApplication.h"
#include "support/HfTestFiles.h"
#include "HistoryFixture.h"
#include "KxfContext.h"
#include "NailFixture.h"
#include "NotificationRecorder.h"
#include "OWPixmap.h"
#include "XpFile.h"
#include "XpImageIoJpeg.h"
#include "XpImageIoTiff.h"
#include "XpJpegTestSupport.h"
#include "XpTestSupport.h"
#include "XpThread.h"
#include "ZrwFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace rawfixture;

namespace
{

// Share mode given beside modeRead at each XpFile::Open in these tests, where a test reads the
// file for itself to compare with what the reader made of it.
constexpr long kShareNoLock = 2;

// Asks the shell whether it can find the tool, so that a test skips on a machine without it
// instead of failing. The name goes into the command unquoted and must be one plain word.
bool HaveTool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command line through the shell with its output discarded; true means exit status 0. A
// failing tool therefore shows only as the false that the callers assert on.
bool Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Makes one shell word of a path, so that spaces in it do not split it. The text must hold no
// single quote, as that would end the word early.
std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

// Bytes of a gradient, three per pixel, different in every channel.
std::vector<uint8_t> Gradient(long width, long height)
{
    // Rows follow each other without padding, so the pixel at (x, y) starts at byte (y * width +
    // x) * 3. In a 32 x 16 picture (1, 2) starts at byte 195 of 1536.
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 3));
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[static_cast<size_t>((y * width + x) * 3)];
            // Red depends on both coordinates, green on the row and blue on the column, so swapped
            // channels or axes change the picture. The casts wrap modulo 256: at x = 40, y = 0 red
            // is 280 - 256 = 24, and at x = 86 blue is -3, stored as 253.
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 11 + 40);
            p[2] = static_cast<uint8_t>(255 - x * 3);
        }
    return pixels;
}

// A baseline JPEG from Debian's encoder.
std::string MakeJpeg(const xptest::TempFolder& folder, const std::string& name, long width, long height)
{
    // The pixels go to the encoder through a binary PPM beside the result. A failed write or
    // encode is reported by EXPECT but the path is still returned, so the caller goes on and fails
    // again where it needs the file.
    const std::vector<uint8_t> pixels = Gradient(width, height);
    const std::string ppm = folder.Path(name + ".ppm");
    // The header ends in a single newline because the format takes the byte after that one
    // whitespace as the first sample. For 32 x 16 it is "P6 32 16 255" and a newline, followed by
    // 1536 raw bytes.
    std::string bytes = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    bytes.append(pixels.begin(), pixels.end());
    EXPECT_TRUE(xptest::WriteFile(ppm, bytes));
    const std::string path = folder.Path(name);
    EXPECT_TRUE(Shell("cjpeg -quality 95 -outfile " + Quote(path) + " " + Quote(ppm)));
    return path;
}

// An arithmetic-coded JPEG from libjpeg (Debian's encoder needs an option for it): gradients, and
// ridges in blue, 4:2:0. `claim` patches the frame header to claim claim x claim pixels.
Bytes ArithmeticJpeg(long width, long height, unsigned claim = 0)
{
    // The encoder asks for its settings through the first function and for the rows through the
    // second. The frame header is patched afterwards, in the finished bytes, so the coded data
    // still describe width x height pixels.
    Bytes jpeg = xptest::EncodeRgb(
        width, height,
        [](jpeg_compress_struct& cinfo)
        {
            jpeg_set_quality(&cinfo, 90, TRUE);
            // With this set libjpeg writes the arithmetic-coded sequential frame header, marker FF
            // C9, which is the marker the patching loop below looks for.
            cinfo.arith_code = TRUE;
        },
        [width, height](long y, uint8_t* row)
        {
            for (long x = 0; x < width; ++x)
            {
                // These ranges stay within a byte, so unlike Gradient nothing wraps and no hard
                // edges appear: at 6000 x 4000 red runs from 20 to 234 and green from 230 down to
                // 31. Blue swings between 80 and 176 along diagonals that repeat every 64 pixels.
                row[x * 3 + 0] = static_cast<uint8_t>(20 + x * 215 / width);
                row[x * 3 + 1] = static_cast<uint8_t>(230 - y * 200 / height);
                row[x * 3 + 2] = static_cast<uint8_t>(80 + 3 * std::abs((x + y) % 64 - 32));
            }
        });
    // The search starts after the two bytes of the start-of-image marker, and the bound keeps the
    // last patched byte, at + 8, inside the data. A claim of 0 skips the loop and leaves the file
    // as encoded.
    for (size_t at = 2; claim != 0 && at + 9 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC9)
        {
            // After the marker come two length bytes and one precision byte, then height and
            // width, each high byte first. A claim of 16384 is 0x4000, so both become 40 00; 65500
            // is 0xFFDC, so both become FF DC.
            jpeg[at + 5] = static_cast<uint8_t>(claim >> 8);
            jpeg[at + 6] = static_cast<uint8_t>(claim);
            jpeg[at + 7] = static_cast<uint8_t>(claim >> 8);
            jpeg[at + 8] = static_cast<uint8_t>(claim);
            break;
        }
    return jpeg;
}

// An uncompressed 8-bit RGB strip file; the last `shortBy` bytes of its one strip cut off.
Bytes MakeTiff(long width, long height, uint16_t orientation = 0, const std::string& profile = "", int shortBy = 0)
{
    // An empty description passes no profile bytes, rather than a profile with an empty name. The
    // pixels are complete before the cut: 30 x 20 has a strip of 1800 bytes, and shortBy 10 leaves
    // 1790 of them.
    return hftest::StripTiff(width, height, Gradient(width, height), orientation,
                             profile.empty() ? Bytes() : hftest::IccProfile(profile), shortBy);
}

std::string WriteBytes(const xptest::TempFolder& folder, const std::string& name, const Bytes& bytes)
{
    const std::string path = folder.Path(name);
    // The string is built from the iterator range, so zero bytes within the data are written like
    // the others instead of ending it.
    EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
}

// Makes versions that differ by salt in their tags, times and screennail colour. The salt must
// stay between 0 and 8, because the day and the second are built by adding one digit after a fixed
// 0; RawFile uses 0 to 2, giving red values of 0, 60 and 120.
HistoryVersion Version(int salt)
{
    HistoryVersion v;
    v.tags = SaneVersionTags(salt);
    v.original = "2026:01:0" + std::to_string(1 + salt) + " 10:11:12";
    v.modified = "2026:02:03 04:05:0" + std::to_string(salt);
    v.screennail = SolidJpeg(800, 536, {Rgb{uint8_t(60 * salt), 90, 200}}, 95);
    return v;
}

// A small camera file with picture versions 0, 1 and 2, the last one current.
// Adobe RGB as shot: uncalibrated Exif colour space.
Bytes RawFile(std::vector<uint32_t> screennailSize = {1080, 1920}, bool adobeRGB = true, uint32_t* historyAt = nullptr)
{
    // The sizes are kept small since the reader tests look at the document's structure and not at
    // developed pixels. The area is given smaller than the frame, 248 and 184 against 256 and 192,
    // so a reader that took the whole frame for the valid rectangle would be noticed.
    ZrwFile d;
    d.version = 4;
    d.model = 257;
    d.width = 256;
    d.height = 192;
    d.area[2] = 248;
    d.area[3] = 184;
    d.orientation = 1;
    d.screennailSize = screennailSize;
    // In Exif, 0xFFFF marks the colour space as uncalibrated and 1 as sRGB.
    d.exifColorSpace = adobeRGB ? 0xFFFF : 1;
    ZrwMode mode;
    mode.name = "Standard";
    d.modes.push_back(mode);
    const Bytes camera = AddCameraExtras(MakeZrwFile(d), SolidJpeg(640, 428, {100, 100, 100}), "2025:01:02 03:04:05");
    HistoryDesc history;
    // The current version is an index into the three pushed below, so 2 is the last one. The tests
    // of the version map rely on this: 2 is what the editing version falls back to.
    history.current = 2;
    for (int salt = 0; salt < 3; ++salt)
        history.versions.push_back(Version(salt));
    // The history goes on last, after the camera file and its extras are complete. historyAt, when
    // given, takes the position that ClaimVersions needs to alter the history afterwards.
    return AppendHistory(camera, MakeHistoryBlock(history), historyAt);
}

XpSizeTemplate<long> SizeAt(HfDocument& document, hfPixmapType type, hfImageResolution level)
{
    // A level without a pixmap gives -1 x -1, which equals no real size, so a comparison fails
    // with a readable message instead of the test crashing on a null pointer.
    XpSharedPtr<HfPixmap> pixmap = document.GetImage(hfImageTypeMain)->GetPixmap(type, level);
    return pixmap ? XpSizeTemplate<long>(pixmap->Width(), pixmap->Height()) : XpSizeTemplate<long>(-1, -1);
}

// Takes the document's read lock on a dispatch thread when the damaged-file question passes it, before
// the user interface sees the question: the question reaches the user only once the lock was had.
class LockTakingObserver : public IHfNotificationObserver
{
public:
    LockTakingObserver(XpSharedPtr<HfDocument> document, std::string question)
        : m_document(document), m_question(std::move(question))
    {
        // Registration comes after the members are initialised, because a dispatch thread may call
        // Update from this moment on. The manager gets a bare pointer, so the destructor has to
        // take it out again.
        HfGetNotificationManager()->AddObserver(this);
    }
    ~LockTakingObserver() override { HfGetNotificationManager()->RemoveObserver(this); }

    void Update(XpSharedPtr<HfNotification> notification) override
    {
        // Other notifications pass without touching the lock. The whole text is compared, so the
        // later "Repaired" notice, which is a prompt too, is not taken for the question.
        auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(notification.get());
        if (prompt == nullptr || hftest::S(prompt->GetMessage()) != m_question)
            return;
        // This blocks the dispatch thread for as long as someone holds the document for writing. A
        // reader that kept such a lock while waiting for its answer would stop its own question
        // here, and neither side could go on.
        m_document->ReadLock();
        m_document->ReadUnlock();
        // Set after the lock was had and given back, so a true value proves that the wait ended.
        m_tookLock.store(true);
    }

    bool TookLock() const { return m_tookLock.load(); }

private:
    // A strong reference, so the document outlives a late Update on the dispatch thread.
    const XpSharedPtr<HfDocument> m_document;
    const std::string m_question;
    // Atomic because a dispatch thread writes it while the test's thread reads it.
    std::atomic<bool> m_tookLock{false};
};

// A test first calls StartApplication, after any check for missing tools, and then Load for each
// file. Documents, readers and the version map outlive a single load, so TearDown takes them apart
// while the application still runs.
class Readers : public hftest::ApplicationTest
{
protected:
    // A test that skips for want of a tool returns before StartApplication, so each manager is
    // checked before it is used. The base class comes last, because the steps before it need the
    // application's managers.
    void TearDown() override
    {
        // The shown document and its reader hold each other until it is closed.
        if (HfDocumentManager* manager = HfGetDocumentManager())
            if (const XpSharedPtr<HfDocument> shown = manager->GetActiveDocument())
                if (HfDocumentController* controller = HfGetDocumentController())
                    controller->CloseDocument(shown);
        // Index 0 is asked for again after each removal, until the manager has no document left to
        // give. Counting an index upwards would skip entries while the list shrinks.
        if (HfDocumentManager* manager = HfGetDocumentManager())
            while (XpSharedPtr<HfDocument> document = manager->GetDocument(0))
                manager->RemoveDocument(document);
        // A converter document loaded here was never shown, so nothing else parts it from its reader.
        for (const XpWeakPtr<HfDocument>& loaded : m_loaded)
            if (const XpSharedPtr<HfDocument> document = loaded.lock())
                document->SetDocumentReader(XpSharedPtr<HfDocumentReader>());
        // The map is static and shared by the whole process, so an entry left by one test could
        // choose the version shown in another.
        HfDocumentReaderKXF::path_version_map.Clear();
        hftest::ApplicationTest::TearDown();
    }

    // Short texts stand in for the real strings, so that a test can spell out a prompt in full:
    // "Repair %s?" becomes "Repair damaged.tif?" for a file of that name. The resources are
    // written before Start. The kind decides, among other things, at which level the full-size
    // picture is stored.
    void StartApplication(HfProgramKind kind = HfProgramKind::Browser)
    {
        Resource("Strings.xml", {{"Warnings/DocumentRead/TryCorrect", "Repair %s?"},
                                 {"Warnings/DocumentRead/NotifyCorrected", "Repaired %s."},
                                 {"Errors/File/Other", "File error in %s."},
                                 {"Errors/Image/Other", "Image error in %s."},
                                 {"Warnings/DocumentRead/FoundEmbeddedColorProfile", "Is %s in %s Adobe RGB?"},
                                 {"Warnings/DocumentRead/IncompatibleColorSpace", "Use the default working space?"}});
        Resource("Strings_GA.xml", {{"Strings/ApplicationName", "Tavu"}});
        Start(kind);
    }

    // Makes the document the manager would and runs its reader to the end; the completion code.
    long Load(const std::string& path, XpSharedPtr<HfDocument>& document)
    {
        // Returns -1 when no document was made and -2 when it has no reader; neither can be
        // mistaken for the codes the tests expect, 0 or 0x8xxx. The document stays with the caller
        // even when reading fails, so that its validity can be checked.
        long error = 0;
        document = HfGetDocumentManager()->CreateDocumentByPath(XpStringT<char>(path.c_str()), true, nullptr,
                                                               error, false);
        if (!document)
            return -1;
        // Noted before the first step that can fail, so TearDown can part the document from its
        // reader however this function ends.
        m_loaded.push_back(document);
        XpSharedPtr<HfDocumentReader> reader = document->GetDocumentReader();
        if (!reader)
            return -2;
        // The 0 here means only that loading began. Reading goes on elsewhere, and its outcome is
        // the completion code, which is read after WasCompleted turns true.
        EXPECT_EQ(reader->Load(document), 0);
        while (!reader->WasCompleted())
            XpThreadSleep(1);
        return reader->GetCompleteCode();
    }

    xptest::TempFolder m_files{"hfreaders"};
    // Weak references, so the fixture does not itself keep documents alive; TearDown skips those
    // that are already gone.
    std::vector<XpWeakPtr<HfDocument>> m_loaded;
};

} // namespace

// The refusal is the return value of Load itself, so there is no completion to wait for, and no
// application has to be started.
TEST(DocumentReader, LoadWithoutDocumentIsRefused)
{
    HfDocumentReaderJPEG reader;
    EXPECT_EQ(reader.Load(XpSharedPtr<HfDocument>()), 0x810D);
}

TEST(DocumentReader, PathVersionMapEntriesAreTakenOnceWhileOthersAreWritten)
{
    // Thread t writes its own paths and takes those of thread t + 1 at the same time: each entry is
    // either taken exactly once, with its value, or still there.
    HfPathVersionMap map;
    constexpr int kThreads = 8;
    constexpr int kPaths = 300;
    // Gives paths such as "/f3/17", different for each thread and index, so no two threads write
    // the same entry.
    const auto key = [](int thread, int i) {
        return XpStringT<char>(("/f" + std::to_string(thread) + "/" + std::to_string(i)).c_str());
    };
    std::atomic<int> taken{0};
    xptest::RunThreads(kThreads, [&](int thread) {
        for (int i = 0; i < kPaths; ++i)
        {
            // The value names its own entry: thread 3, index 17 stores 3017. As the index stays
            // below 1000 no two entries share a value, and one handed out under the wrong path
            // would be noticed.
            map.Set(key(thread, i), static_cast<unsigned long>(thread * 1000 + i));
            unsigned long version = 0;
            // The threads form a ring, the last one taking from thread 0. Each entry has one taker
            // that tries once, so a Take that comes before the matching Set leaves the entry in
            // the map for the count below.
            const int other = (thread + 1) % kThreads;
            if (map.Take(key(other, i), version))
            {
                EXPECT_EQ(version, static_cast<unsigned long>(other * 1000 + i));
                taken.fetch_add(1);
            }
        }
    });
    // What is still in the map is counted after the threads are done, when no entry can move
    // between the two counts.
    int left = 0;
    for (int thread = 0; thread < kThreads; ++thread)
        for (int i = 0; i < kPaths; ++i)
            left += map.Contains(key(thread, i)) ? 1 : 0;
    // Of the 2400 entries written, each must be either taken or left. An entry lost when two
    // threads changed the map together makes the sum too small.
    EXPECT_EQ(taken.load() + left, kThreads * kPaths);

    // A second Set for a path replaces the first, so 9 comes out and not 7. Take then removes the
    // entry, and the next Take finds nothing.
    unsigned long version = 0;
    map.Set("/x", 7);
    map.Set("/x", 9);
    ASSERT_TRUE(map.Take("/x", version));
    EXPECT_EQ(version, 9ul);
    EXPECT_FALSE(map.Take("/x", version));
}

TEST(DocumentReader, ProfileTagsAndOrientationDecideColourSpaceAndRotation)
{
    if (!HaveTool("cjpeg") || !HaveTool("exiftool"))
        GTEST_SKIP() << "cjpeg and exiftool are needed";
    struct Case
    {
        std::string profile;  // embedded profile's description; empty: none
        std::string exifArgs; // exiftool assignments
        hfColorSpace colorSpace;
        hfRotateDirection rotation;
    };
    // The # makes exiftool take the raw number instead of a name; 65535 is the uncalibrated value.
    // The trailing space lets a case add its next assignment directly.
    const std::string uncalibrated = "-ExifIFD:ColorSpace#=65535 ";
    // A wide gamut profile wins over the tags, and its name matches in either case. The
    // uncalibrated value with R03 means Adobe RGB, even against an sRGB profile. With R98, with a
    // calibrated colour space of 1, or with an unknown profile and no tags, the answer is sRGB.
    // The last four cases turn orientation 6, 8, 3 and 1 into right, left, half and no rotation.
    const Case cases[] = {
        {"", uncalibrated + "-InteropIndex=R03", hfColorSpaceAdobeRGB, hfRotateNone},
        {"sRGB IEC61966-2.1", uncalibrated + "-InteropIndex=R03", hfColorSpaceAdobeRGB, hfRotateNone},
        {"Wide Gamut RGB", uncalibrated + "-InteropIndex=R03", hfColorSpaceWideGamutRGBD50, hfRotateNone},
        {"wide gamut rgb", "", hfColorSpaceWideGamutRGBD50, hfRotateNone},
        {"Adobe RGB 1998 (Tavu Corporation)", "", hfColorSpaceAdobeRGB, hfRotateNone},
        {"Some Printer Profile", "", hfColorSpaceSRGB, hfRotateNone},
        {"", uncalibrated + "-InteropIndex=R98", hfColorSpaceSRGB, hfRotateNone},
        {"", "-ExifIFD:ColorSpace#=1 -InteropIndex=R03", hfColorSpaceSRGB, hfRotateNone},
        {"", "-IFD0:Orientation#=6", hfColorSpaceSRGB, hfRotateQuarterRight},
        {"", "-IFD0:Orientation#=8", hfColorSpaceSRGB, hfRotateQuarterLeft},
        {"", "-IFD0:Orientation#=3", hfColorSpaceSRGB, hfRotateHalf},
        {"", "-IFD0:Orientation#=1", hfColorSpaceSRGB, hfRotateNone},
    };
    xptest::TempFolder folder("hfcolourspace");
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.profile + " / " + c.exifArgs);
        const std::string name = "case" + std::to_string(index++) + ".jpg";
        const std::string path = MakeJpeg(folder, name, 32, 16);
        if (!c.profile.empty())
        {
            const std::string icc = WriteBytes(folder, name + ".icc", hftest::IccProfile(c.profile));
            // The assignment is quoted as a whole, because the shell would otherwise read its < as
            // a redirection. That is why the profile's path does not go through Quote.
            ASSERT_TRUE(Shell("exiftool -q -overwrite_original '-ICC_Profile<=" + icc + "' " + Quote(path)));
        }
        if (!c.exifArgs.empty())
        {
            ASSERT_TRUE(Shell("exiftool -q -overwrite_original " + c.exifArgs + " " + Quote(path)));
        }

        XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeJPEG));
        document->SetNamePathOrgpath(path.c_str());
        // A rotation is set beforehand so that the function has to write one each time. If it left
        // the value alone for an upright picture, the cases that expect hfRotateNone would still
        // find hfRotateHalf.
        document->GetImageInformation()->SetRotateDirection(hfRotateHalf);
        XpImageIoJpeg io;
        XpFile file(XpStringT<char>(path.c_str()));
        ASSERT_EQ(file.Open(XpAbstractFile::modeRead, kShareNoLock), 0);
        // The colour space is both returned and stored in the document, and the two are checked
        // separately since callers may use either.
        EXPECT_EQ(getTifftagsAndColorspaceAndRotation(io, file, document), c.colorSpace);
        EXPECT_EQ(document->GetImageInformation()->GetOriginalColorSpace(), c.colorSpace);
        EXPECT_EQ(document->GetImageInformation()->GetRotateDirection(), c.rotation);
        // Tags written by exiftool must give a tag manager. For the cases with a profile alone,
        // either outcome is accepted.
        EXPECT_TRUE(document->GetImageInformation()->GetTiffTagManager() || c.exifArgs.empty());
    }

    // The same decision for a TIFF file: its profile tag and IFD 0's orientation.
    const std::string tiff = WriteBytes(folder, "wide.tif", MakeTiff(8, 4, 8, "Wide Gamut RGB"));
    XpSharedPtr<HfDocument> document(new HfDocument(hfDocumentTypeTIFF));
    XpImageIoTiff io;
    XpFile file(XpStringT<char>(tiff.c_str()));
    ASSERT_EQ(file.Open(XpAbstractFile::modeRead, kShareNoLock), 0);
    EXPECT_EQ(getTifftagsAndColorspaceAndRotation(io, file, document), hfColorSpaceWideGamutRGBD50);
    EXPECT_EQ(document->GetImageInformation()->GetRotateDirection(), hfRotateQuarterLeft);
    EXPECT_TRUE(document->GetImageInformation()->GetTiffTagManager());
}

TEST_F(Readers, JpegThumbnailAndIconScalesFollowTheWidth)
{
    if (!HaveTool("cjpeg"))
        GTEST_SKIP() << "cjpeg is needed";
    StartApplication();
    // Created after the application, whose notifications it records, and before the first Load, so
    // that no progress step is missed.
    NotificationRecorder recorder;
    struct Case
    {
        long width;
        long thumbnailScale;
    };
    // The widths stand on both sides of the step at 1280, with 3000 as an example of scale 4. The
    // height stays at 24, so a scale chosen by the height would give the same result for each file
    // and fail.
    for (const Case& c : {Case{1279, 1}, Case{1280, 2}, Case{3000, 4}})
    {
        SCOPED_TRACE(c.width);
        const long height = 24;
        const std::string path = MakeJpeg(m_files, "w" + std::to_string(c.width) + ".jpg", c.width, height);
        XpSharedPtr<HfDocument> document;
        ASSERT_EQ(Load(path, document), 0);
        // Sizes round up, as a scaled JPEG decode does. At 3000 x 24 the thumbnail is 750 x 6 and
        // the icon, at twice the scale, 375 x 3; at 1279 x 24 the icon is (1279 + 1) / 2 = 640
        // wide.
        const auto divided = [](long side, long scale) { return (side + scale - 1) / scale; };
        EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionBrowserFull),
                  XpSizeTemplate<long>(c.width, height));
        EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionThumbnail),
                  XpSizeTemplate<long>(divided(c.width, c.thumbnailScale), divided(height, c.thumbnailScale)));
        EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionIcon),
                  XpSizeTemplate<long>(divided(c.width, 2 * c.thumbnailScale), divided(height, 2 * c.thumbnailScale)));
        EXPECT_TRUE(document->IsValid());
        HfImageInformation* information = document->GetImageInformation();
        EXPECT_EQ(information->GetOriginalValidImageRect(), XpRectTemplate<long>(0, 0, c.width, height));
        // No default working colour space: the file's own.
        EXPECT_EQ(information->GetWorkingColorSpace(), hfColorSpaceSRGB);
        EXPECT_EQ(document->GetImage(hfImageTypeMain)->GetDevelopmentParameters().GetColorModes(),
                  std::vector<xpColorMode>{xpColorModeAsShot});

        // Progress ends at 100 and completed, then the document is announced loaded, once.
        long loaded = 0;
        const HfNotificationProgress* lastProgress = nullptr;
        // This list keeps the notifications alive, so lastProgress can be a plain pointer into it
        // for the rest of the case.
        const auto seen = recorder.Flush();
        for (const XpSharedPtr<HfNotification>& n : seen)
        {
            // The recorder hears about other documents as well; theirs must not count towards this
            // one's progress or its single announcement.
            if (n->GetDocument() != document)
                continue;
            if (n->GetId() == hfNotifyDocumentLoaded)
            {
                ++loaded;
                // Checked at the moment the announcement is met, so it tests the order: the
                // progress seen just before must already be the completed one.
                EXPECT_TRUE(lastProgress != nullptr && lastProgress->WasCompleted());
            }
            if (auto* progress = dynamic_cast<const HfNotificationProgress*>(n.get()))
                lastProgress = progress;
        }
        EXPECT_EQ(loaded, 1);
        ASSERT_NE(lastProgress, nullptr);
        EXPECT_EQ(lastProgress->GetProgress(), 100);
    }
}

TEST_F(Readers, JpegPixelsAreConvertedFromTheColourSpaceTheTagsGive)
{
    if (!HaveTool("cjpeg") || !HaveTool("exiftool"))
        GTEST_SKIP() << "cjpeg and exiftool are needed";
    StartApplication();
    const long width = 40;
    const long height = 20;
    const std::string path = MakeJpeg(m_files, "adobe.jpg", width, height);
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -ExifIFD:ColorSpace#=65535 -InteropIndex=R03 " + Quote(path)));
    XpSharedPtr<HfDocument> document;
    ASSERT_EQ(Load(path, document), 0);
    EXPECT_EQ(document->GetImageInformation()->GetOriginalColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_EQ(document->GetImageInformation()->GetWorkingColorSpace(), hfColorSpaceAdobeRGB);

    XpImageIoJpeg io;
    XpFile file(XpStringT<char>(path.c_str()));
    ASSERT_EQ(file.Open(XpAbstractFile::modeRead, kShareNoLock), 0);
    // Scale 1 decodes the full size. The returned pixmap belongs to the caller, and rgb below
    // points into it, so it must live until both conversions are done.
    std::unique_ptr<XpPixmapRGB8> decoded(io.LoadRGB(&file, 0, nullptr, 1));
    ASSERT_TRUE(decoded);
    const auto* rgb = static_cast<const unsigned char*>(decoded->GetPlane0()->m_data);
    HfPixmapOstrel expected;
    // The same pixels converted as if they were sRGB. This second reference shows that the
    // comparison can tell the two colour spaces apart.
    HfPixmapOstrel asSRGB;
    ASSERT_EQ(expected.Create(width, height), 0);
    ASSERT_EQ(asSRGB.Create(width, height), 0);
    const auto plane = [](const HfPixmapOstrel& p, int i) { return p.GetPixmap()->GetOstrelPlane(i); };
    // The last two arguments are the final column and row, not the size: 39 and 19 for this 40 x
    // 20 picture.
    tavu_morvane::ColorSpace::AdobeRGB8ToWide65RGB(rgb, plane(expected, 0), plane(expected, 1), plane(expected, 2),
                                                   0, 0, width - 1, height - 1);
    tavu_morvane::ColorSpace::sRGB8ToWide65RGB(rgb, plane(asSRGB, 0), plane(asSRGB, 1), plane(asSRGB, 2), 0, 0,
                                               width - 1, height - 1);

    XpSharedPtr<HfPixmap> loaded =
        document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeOstrel, hfImageResolutionBrowserFull);
    ASSERT_TRUE(loaded);
    auto* engine = static_cast<HfPixmapOstrel*>(loaded.get())->GetPixmap();
    long differsFromSRGB = 0;
    for (int i = 0; i < 3; ++i)
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
            {
                // Rows are WidthWithMargin samples apart, which may be more than the picture's
                // width, so each plane is indexed by its own stride.
                const int16_t got = engine->GetOstrelPlane(i)->ImageTop()[y * engine->GetOstrelPlane(i)->WidthWithMargin() + x];
                const tavu_morvane::Plane* want = plane(expected, i);
                ASSERT_EQ(got, want->ImageTop()[y * want->WidthWithMargin() + x]) << i << " " << x << "," << y;
                const tavu_morvane::Plane* other = plane(asSRGB, i);
                differsFromSRGB += got != other->ImageTop()[y * other->WidthWithMargin() + x];
            }
    // If both conversions gave equal samples, a reader that ignored the tags would pass the loop
    // above; at least one sample has to differ.
    EXPECT_GT(differsFromSRGB, 0);
}

// The file is decoded once: the thumbnail and the icon are reduced from the full size, and look as
// decodes at their scales do.
TEST_F(Readers, JpegLevelsAreReducedFromOneDecodeAsTheirScalesWouldDecode)
{
    StartApplication();
    const long width = 6000;
    const long height = 4000;
    // Encoded in the process by libjpeg, so this test needs no outside tool and is not skipped
    // without one.
    const std::string path = WriteBytes(m_files, "arithmetic.jpg", ArithmeticJpeg(width, height));
    XpSharedPtr<HfDocument> document;
    ASSERT_EQ(Load(path, document), 0);
    EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionBrowserFull), XpSizeTemplate<long>(width, height));

    XpFile file(XpStringT<char>(path.c_str()));
    ASSERT_EQ(file.Open(XpAbstractFile::modeRead, kShareNoLock), 0);
    // For a picture 6000 wide the thumbnail has scale 4 and the icon twice that: 1500 x 1000 and
    // 750 x 500. Decoding at these scales gives the reference for the reader's own reduction.
    for (const auto& [level, scale] : {std::pair{hfImageResolutionThumbnail, 4L}, std::pair{hfImageResolutionIcon, 8L}})
    {
        SCOPED_TRACE(scale);
        XpImageIoJpeg io;
        std::unique_ptr<XpPixmapRGB8> decoded(io.LoadRGB(&file, 0, nullptr, scale));
        ASSERT_TRUE(decoded);
        const long w = decoded->Width();
        const long h = decoded->Height();
        // The sizes must agree before the samples are compared, because the loops below run over
        // the reference's width and height in both planes.
        ASSERT_EQ(SizeAt(*document, hfPixmapTypeOstrel, level), XpSizeTemplate<long>(w, h));
        HfPixmapOstrel expected;
        ASSERT_EQ(expected.Create(w, h), 0);
        auto* want = expected.GetPixmap();
        tavu_morvane::ColorSpace::sRGB8ToWide65RGB(static_cast<const unsigned char*>(decoded->GetPlane0()->m_data),
                                                   want->GetOstrelPlane(0), want->GetOstrelPlane(1),
                                                   want->GetOstrelPlane(2), 0, 0, w - 1, h - 1);
        XpSharedPtr<HfPixmap> stored = document->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeOstrel, level);
        auto* got = static_cast<HfPixmapOstrel*>(stored.get())->GetPixmap();
        for (int i = 0; i < 3; ++i)
        {
            const tavu_morvane::Plane* a = got->GetOstrelPlane(i);
            const tavu_morvane::Plane* b = want->GetOstrelPlane(i);
            // The differences are added up over the whole plane instead of being compared sample
            // by sample, since two reduction filters agree closely but not exactly.
            long long difference = 0;
            long long total = 0;
            for (long y = 0; y < h; ++y)
                for (long x = 0; x < w; ++x)
                {
                    const int va = a->ImageTop()[y * a->WidthWithMargin() + x];
                    const int vb = b->ImageTop()[y * b->WidthWithMargin() + x];
                    difference += std::abs(va - vb);
                    total += std::abs(vb);
                }
            // About a level of 255 apart on average: the filters differ, and the shrink truncates
            // where the decoder rounds.
            EXPECT_LT(difference * 200, total * 3) << "plane " << i;
        }
    }
}

// Arithmetic coding describes any frame in a few hundred bytes: claims beyond what the reader
// decodes from such a file fail at once, as a file in a format it does not take.
TEST_F(Readers, ArithmeticJpegsClaimingHugeFramesAreRefused)
{
    StartApplication();
    // At 16384 x 16384 the claim is 268,435,456 pixels, about 805 million bytes as 8-bit RGB. The
    // other value comes close to the largest side a JPEG header can hold, 65535.
    for (const unsigned claim : {16384u, 65500u})
    {
        SCOPED_TRACE(claim);
        const std::string name = "claim" + std::to_string(claim) + ".jpg";
        const Bytes jpeg = ArithmeticJpeg(16, 16, claim);
        // Makes sure that the file really is tiny compared with its claim, which is what the
        // refusal depends on.
        ASSERT_LT(jpeg.size(), 400u);
        const std::string path = WriteBytes(m_files, name, jpeg);
        // The answer is set before loading, as the reader's prompt has to find it. The text is
        // looked up by code, so it has to come after StartApplication, which writes the strings.
        m_answerer.Answer(hftest::S(HfFindStringWithErrorCode(0x8602, name.c_str())), xfPromptButtonOK);
        const auto start = std::chrono::steady_clock::now();
        XpSharedPtr<HfDocument> document;
        EXPECT_EQ(Load(path, document), 0x8602);
        // A hang guard: the three decodes of 16384 x 16384 pixels this replaces took half a minute.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_FALSE(document->IsValid());
    }
}

TEST_F(Readers, TiffThumbnailFitsInto640WithoutEnlargingAndIconIsAThird)
{
    struct Case
    {
        long width, height;
        XpSizeTemplate<long> thumbnail, icon;
    };
    // The icon is a third of the thumbnail, not of the full size, rounded down but at least 1. For
    // 4000 x 3000 the thumbnail is 640 x 480 and the icon 213 x 160; for 300 x 200 nothing is
    // enlarged and the icon is 100 x 66; 2 / 3 would be 0 and becomes 1.
    const Case cases[] = {
        {300, 200, {300, 200}, {100, 66}},
        {2, 2, {2, 2}, {1, 1}},
        {4000, 3000, {640, 480}, {213, 160}},
    };
    StartApplication();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string path = WriteBytes(m_files, "t" + std::to_string(c.width) + ".tif", MakeTiff(c.width, c.height));
        XpSharedPtr<HfDocument> document;
        ASSERT_EQ(Load(path, document), 0);
        EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionBrowserFull),
                  XpSizeTemplate<long>(c.width, c.height));
        EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionThumbnail), c.thumbnail);
        EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionIcon), c.icon);
        EXPECT_EQ(document->GetImageInformation()->GetOriginalValidImageRect(),
                  XpRectTemplate<long>(0, 0, c.width, c.height));
        EXPECT_TRUE(document->IsValid());
    }
}

TEST_F(Readers, ConverterStoresTheFullSizeAtLevel2)
{
    StartApplication(HfProgramKind::Converter);
    const std::string path = WriteBytes(m_files, "c.tif", MakeTiff(300, 200));
    XpSharedPtr<HfDocument> document;
    ASSERT_EQ(Load(path, document), 0);
    // The two programs keep the full size at different levels, and only one of them may be filled:
    // code that asks for the browser's level in the converter must find it empty.
    EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionConverterFull), XpSizeTemplate<long>(300, 200));
    EXPECT_FALSE(document->GetImage(hfImageTypeMain)->HasImageResolution(hfImageResolutionBrowserFull));
    EXPECT_EQ(SizeAt(*document, hfPixmapTypeOstrel, hfImageResolutionThumbnail), XpSizeTemplate<long>(300, 200));
}

TEST_F(Readers, ConverterAsksAboutUnknownProfilesAndAnotherWorkingColourSpace)
{
    if (!HaveTool("cjpeg") || !HaveTool("exiftool"))
        GTEST_SKIP() << "cjpeg and exiftool are needed";
    struct Case
    {
        std::string profile;
        hfColorSpace preferredWorking;
        long profileAnswer; // 0: no question expected
        long workingAnswer; // 0: no question expected
        hfColorSpace original, working;
    };
    // An unknown profile brings the first question, and its answer sets the original colour space,
    // which the working one follows when no default is set. The second question comes only when a
    // default is set and differs from the original: No keeps the file's own space, Yes takes the
    // default.
    const Case cases[] = {
        {"Some Printer Profile", hfColorSpaceNone, xfPromptButtonYes, 0, hfColorSpaceAdobeRGB, hfColorSpaceAdobeRGB},
        {"Some Printer Profile", hfColorSpaceNone, xfPromptButtonNo, 0, hfColorSpaceSRGB, hfColorSpaceSRGB},
        {"sRGB IEC61966-2.1", hfColorSpaceSRGB, 0, 0, hfColorSpaceSRGB, hfColorSpaceSRGB},
        {"sRGB IEC61966-2.1", hfColorSpaceWideGamutRGBD65, 0, xfPromptButtonNo, hfColorSpaceSRGB, hfColorSpaceSRGB},
        {"sRGB IEC61966-2.1", hfColorSpaceWideGamutRGBD65, 0, xfPromptButtonYes, hfColorSpaceSRGB,
         hfColorSpaceWideGamutRGBD65},
    };
    StartApplication(HfProgramKind::Converter);
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(index);
        const std::string name = "conv" + std::to_string(index++) + ".jpg";
        const std::string path = MakeJpeg(m_files, name, 32, 16);
        const std::string icc = WriteBytes(m_files, name + ".icc", hftest::IccProfile(c.profile));
        ASSERT_TRUE(Shell("exiftool -q -overwrite_original '-ICC_Profile<=" + icc + "' " + Quote(path)));
        // Set for each case before its load, because the configuration keeps the value from the
        // case before.
        HfGetApplication()->GetConfiguration()->SetDefaultWorkingColorSpace(c.preferredWorking);
        // The expected text is the resource string with the file's name and the profile's
        // description filled in, so it also checks the order of the two.
        const std::string profileQuestion = "Is " + name + " in " + c.profile + " Adobe RGB?";
        const std::string workingQuestion = "Use the default working space?";
        if (c.profileAnswer != 0)
            m_answerer.Answer(profileQuestion, c.profileAnswer);
        if (c.workingAnswer != 0)
            m_answerer.Answer(workingQuestion, c.workingAnswer);
        // The answerer's list grows over the whole test, so the prompts of this case are those
        // past this count.
        const size_t seenBefore = m_answerer.Seen().size();

        XpSharedPtr<HfDocument> document;
        ASSERT_EQ(Load(path, document), 0);
        EXPECT_EQ(document->GetImageInformation()->GetOriginalColorSpace(), c.original);
        EXPECT_EQ(document->GetImageInformation()->GetWorkingColorSpace(), c.working);
        std::vector<std::string> prompts;
        const auto seen = m_answerer.Seen();
        for (size_t i = seenBefore; i < seen.size(); ++i)
            if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen[i].get()))
                prompts.push_back(hftest::S(prompt->GetMessage()));
        std::vector<std::string> expected;
        if (c.profileAnswer != 0)
            expected.push_back(profileQuestion);
        if (c.workingAnswer != 0)
            expected.push_back(workingQuestion);
        // The whole list is compared, so an extra question, a missing one or a changed order fails
        // as well as a wrong text.
        EXPECT_EQ(prompts, expected);
    }
}

TEST_F(Readers, DamagedTiffIsRepairedOnlyAfterYes)
{
    StartApplication();
    // 30 x 20 pixels need 1800 bytes of strip; the file holds 1790 of them, so a repair has to add
    // 10.
    const Bytes damaged = MakeTiff(30, 20, 0, "", 10);
    struct Case
    {
        long answer;
        long code;
        size_t grownBy;
    };
    for (const Case& c : {Case{xfPromptButtonNo, 0x8110, 0}, Case{xfPromptButtonYes, 0, 10}})
    {
        SCOPED_TRACE(c.answer);
        const std::string name = "damaged" + std::to_string(c.answer) + ".tif";
        const std::string path = WriteBytes(m_files, name, damaged);
        m_answerer.Answer("Repair " + name + "?", c.answer);
        m_answerer.Answer("Repaired " + name + ".", xfPromptButtonOK);
        // Answers the error prompt that follows a No. It is registered for both cases, and the
        // comparison of prompts below shows that it does not appear after a Yes.
        m_answerer.Answer(hftest::S(HfFindStringWithErrorCode(0x8110, name.c_str())), xfPromptButtonOK);
        const size_t seenBefore = m_answerer.Seen().size();

        XpSharedPtr<HfDocument> document;
        EXPECT_EQ(Load(path, document), c.code);
        EXPECT_EQ(document->IsValid(), c.code == 0);
        const std::string after = xptest::ReadFile(path);
        // A No must leave the length as it was, and a Yes must add just the missing bytes. The
        // size is asserted first, so the comparison of the old bytes has a full range to work on.
        ASSERT_EQ(after.size(), damaged.size() + c.grownBy);
        // The bytes the file had must be unchanged in both cases: the repair adds at the end and
        // rewrites nothing.
        EXPECT_EQ(after.compare(0, damaged.size(), std::string(damaged.begin(), damaged.end())), 0);

        std::vector<std::string> prompts;
        const auto seen = m_answerer.Seen();
        for (size_t i = seenBefore; i < seen.size(); ++i)
            if (auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen[i].get()))
                prompts.push_back(hftest::S(prompt->GetMessage()));
        // After a Yes the notice of the repair follows the question; after a No the error prompt
        // does.
        const std::vector<std::string> expected =
            c.code == 0 ? std::vector<std::string>{"Repair " + name + "?", "Repaired " + name + "."}
                        : std::vector<std::string>{"Repair " + name + "?",
                                                   hftest::S(HfFindStringWithErrorCode(0x8110, name.c_str()))};
        EXPECT_EQ(prompts, expected);
    }
}

TEST_F(Readers, DamagedFileQuestionReachesTheUserWhileAnObserverWaitsForTheDocumentLock)
{
    StartApplication();
    const std::string name = "locked.tif";
    const std::string path = WriteBytes(m_files, name, MakeTiff(30, 20, 0, "", 10));
    m_answerer.Answer("Repair " + name + "?", xfPromptButtonYes);
    m_answerer.Answer("Repaired " + name + ".", xfPromptButtonOK);

    // The observer sees the question before the user interface does and waits for the document's lock
    // on the dispatch thread that must deliver it.
    long error = 0;
    // Load is not used here, because the observer needs the document before its reader starts;
    // otherwise the question could pass before anyone was listening.
    XpSharedPtr<HfDocument> document =
        HfGetDocumentManager()->CreateDocumentByPath(XpStringT<char>(path.c_str()), true, nullptr, error, false);
    ASSERT_TRUE(document);
    // Declared after the document, so it is destroyed, and taken off the manager's list, before
    // the test lets go of the document.
    LockTakingObserver observer(document, "Repair " + name + "?");
    XpSharedPtr<HfDocumentReader> reader = document->GetDocumentReader();
    ASSERT_EQ(reader->Load(document), 0);
    // This loop ends only if the question gets past the observer, so a reader that asked while
    // holding the document's lock would hang here.
    while (!reader->WasCompleted())
        XpThreadSleep(1);
    EXPECT_EQ(reader->GetCompleteCode(), 0);
    EXPECT_TRUE(observer.TookLock());
    EXPECT_TRUE(document->IsValid());
}

TEST_F(Readers, RawFileLoadsPlaceholdersVersionsColourSpaceAndRectangles)
{
    StartApplication();
    const std::string path = WriteBytes(m_files, "camera.ZRW", RawFile());
    XpSharedPtr<HfDocument> document;
    ASSERT_EQ(Load(path, document), 0);
    ASSERT_TRUE(document->IsValid());
    // The expected sizes come from the context the document itself opened, so the test checks that
    // the pixmaps agree with it without fixing the sizes as numbers.
    tavu_ostrel_utility::KXF* context = document->GetKXF();
    const long fullWidth = context->Width();
    const long fullHeight = context->Height();
    struct Level
    {
        hfImageResolution level;
        long width, height;
    };
    const Level levels[] = {{hfImageResolutionBrowserFull, fullWidth, fullHeight},
                            {hfImageResolutionThumbnail, context->ThumbnailWidth(), context->ThumbnailHeight()},
                            {hfImageResolutionIcon, context->IconWidth(), context->IconHeight()}};
    HfImage* image = document->GetImage(hfImageTypeMain);
    const XpRectTemplate<long> effective = context->GetEffectivePixelsArea();
    ASSERT_FALSE(effective.IsEmpty());
    for (const Level& l : levels)
    {
        SCOPED_TRACE(l.level);
        EXPECT_EQ(SizeAt(*document, hfPixmapTypeKXF, l.level), XpSizeTemplate<long>(l.width, l.height));
        EXPECT_EQ(image->GetPixmap(hfPixmapTypeKXF, l.level)->GetColorSpace(), hfColorSpaceAdobeRGB);
        // Each edge is scaled by the level's size, multiplying before dividing, because the
        // quotient alone would round to 0. On a level 64 wide of a picture 256 wide, a right edge
        // at 248 becomes 64 * 248 / 256 = 62.
        const XpRectTemplate<long> valid(l.width * effective.left / fullWidth, l.height * effective.top / fullHeight,
                                         l.width * effective.right / fullWidth,
                                         l.height * effective.bottom / fullHeight);
        EXPECT_EQ(image->GetValidImageRectNoRotate(l.level), valid);
        // The largest 16:9 rectangle inside the valid one, centred.
        const XpRectTemplate<long> hd = image->GetHDImageRectNoRotate(l.level);
        // The largest rectangle must touch the valid one on at least one pair of sides; otherwise
        // it could still grow.
        EXPECT_TRUE(hd.Width() == valid.Width() || hd.Height() == valid.Height());
        EXPECT_LE(hd.Width(), valid.Width());
        EXPECT_LE(hd.Height(), valid.Height());
        // Whole pixels seldom give 16:9 exactly, so less than one pixel of rounding is allowed. A
        // width of 248 asks for a height of 139.5; with 139 the difference is 2232 - 2224 = 8.
        EXPECT_LE(std::abs(hd.Width() * 9 - hd.Height() * 16), 16);
        // Half of the spare room goes before the rectangle, rounded down, so an odd pixel falls
        // after it: 45 spare rows leave 22 above and 23 below.
        EXPECT_EQ(hd.left - valid.left, (valid.Width() - hd.Width()) / 2);
        EXPECT_EQ(hd.top - valid.top, (valid.Height() - hd.Height()) / 2);
        if (l.level != hfImageResolutionBrowserFull)
        {
            EXPECT_EQ(image->GetEdgeMargin(l.level), 0);
        }
    }
    HfImageInformation* information = document->GetImageInformation();
    EXPECT_EQ(information->GetOriginalValidImageRect(), effective);
    EXPECT_EQ(information->GetOriginalColorSpace(), hfColorSpaceAdobeRGB);
    EXPECT_TRUE(information->GetTiffTagManager());
    EXPECT_EQ(static_cast<uint32_t>(information->GetOriginalImageAspectMode()), 0x02780438u);
    EXPECT_EQ(static_cast<uint32_t>(information->GetImageAspectMode()), 0x02000000u);
    EXPECT_FALSE(image->GetDevelopmentParameters().GetColorModes().empty());
    // After loading, the image's working parameters and the kept originals must start out with the
    // same colour modes.
    EXPECT_EQ(image->GetDevelopmentParameters().GetColorModes(),
              information->GetOriginalDevelopmentParameters().GetColorModes());

    HfVersionManager* versions = document->GetVersionManager();
    // The file's three versions are found and its last one is current. With no entry in the
    // path-to-version map, the current version is also the one to edit.
    EXPECT_EQ(versions->GetVersionCount(), 3ul);
    EXPECT_EQ(versions->GetCurrentVersionID(), 2ul);
    EXPECT_EQ(versions->GetEditingVersionID(), 2ul);

    // sRGB as shot.
    XpSharedPtr<HfDocument> plain;
    // The sRGB file also lacks a screennail size, so loading must not depend on having one.
    ASSERT_EQ(Load(WriteBytes(m_files, "plain.ZRW", RawFile({}, false)), plain), 0);
    EXPECT_EQ(plain->GetImageInformation()->GetOriginalColorSpace(), hfColorSpaceSRGB);
    EXPECT_EQ(plain->GetImage(hfImageTypeMain)->GetPixmap(hfPixmapTypeKXF, hfImageResolutionIcon)->GetColorSpace(),
              hfColorSpaceSRGB);
}

TEST_F(Readers, RawAspectCodeComesFromTheMakerNoteScreennailSize)
{
    struct Case
    {
        std::vector<uint32_t> size;
        uint32_t original, current;
    };
    // The original code packs the second value above the first, 12 bits each, below a top byte:
    // 1920 is 0x780 and 1080 is 0x438, giving 0x02780438. The current code keeps the top byte
    // alone, 02 for widths 1920 and 1440 and 01 for 1616 and 1620. Other sizes, or none, give
    // 0x80000000 for both.
    const Case cases[] = {
        {{1080, 1920}, 0x02780438u, 0x02000000u}, {{1080, 1440}, 0x025A0438u, 0x02000000u},
        {{1080, 1616}, 0x01650438u, 0x01000000u}, {{1080, 1620}, 0x01654438u, 0x01000000u},
        {{1080, 1000}, 0x80000000u, 0x80000000u}, {{720, 1920}, 0x80000000u, 0x80000000u},
        {{}, 0x80000000u, 0x80000000u},
    };
    StartApplication();
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(index);
        const std::string path = WriteBytes(m_files, "aspect" + std::to_string(index++) + ".ZRW", RawFile(c.size));
        XpSharedPtr<HfDocument> document;
        ASSERT_EQ(Load(path, document), 0);
        EXPECT_EQ(static_cast<uint32_t>(document->GetImageInformation()->GetOriginalImageAspectMode()), c.original);
        EXPECT_EQ(static_cast<uint32_t>(document->GetImageInformation()->GetImageAspectMode()), c.current);
    }
}

TEST_F(Readers, RawVersionToShowComesFromThePathVersionMapOnce)
{
    struct Case
    {
        long entry; // -1: none
        unsigned long editing;
    };
    StartApplication();
    int index = 0;
    // Entry 1 is taken as asked. No entry, an entry of 0, and 9, which the file does not have, all
    // lead to the current version 2; so 0 does not select version 0 although the file has one.
    for (const Case& c : {Case{-1, 2}, Case{0, 2}, Case{1, 1}, Case{9, 2}})
    {
        SCOPED_TRACE(c.entry);
        const std::string path = WriteBytes(m_files, "v" + std::to_string(index++) + ".ZRW", RawFile());
        const XpStringT<char> key(path.c_str());
        // The entry has to be in place before the load, since the reader takes it while opening.
        // The key is the same path text that Load passes on.
        if (c.entry >= 0)
            HfDocumentReaderKXF::path_version_map.Set(key, static_cast<unsigned long>(c.entry));
        XpSharedPtr<HfDocument> document;
        ASSERT_EQ(Load(path, document), 0);
        // The entry is gone even when its version could not be used, so a later opening of the
        // same path starts from the current version again.
        EXPECT_FALSE(HfDocumentReaderKXF::path_version_map.Contains(key));
        // The map chooses what is shown for editing; the file's own current version stays as it
        // is.
        EXPECT_EQ(document->GetVersionManager()->GetCurrentVersionID(), 2ul);
        EXPECT_EQ(document->GetVersionManager()->GetEditingVersionID(), c.editing);
    }
}

TEST_F(Readers, UnreadableRawFileFailsWithAnErrorPrompt)
{
    StartApplication();
    const std::string name = "broken.ZRW";
    // One repeated byte gives a file with no valid header, so it exists and can be read but is not
    // recognised as a raw file.
    const std::string path = WriteBytes(m_files, name, Bytes(4096, 0x5A));
    m_answerer.Answer(hftest::S(HfFindStringWithErrorCode(0x8602, name.c_str())), xfPromptButtonOK);
    XpSharedPtr<HfDocument> document;
    EXPECT_EQ(Load(path, document), 0x8602);
    EXPECT_FALSE(document->IsValid());
    bool prompted = false;
    // The error must be reported for this very document; a prompt alone, or an error about another
    // document, does not count.
    for (const XpSharedPtr<HfNotification>& n : m_answerer.Seen())
        prompted = prompted || (n->GetDocument() == document && dynamic_cast<HfNotificationError*>(n.get()));
    EXPECT_TRUE(prompted);
}

// A history claiming versions the file holds no records for is a damaged file, not a lack of memory.
TEST_F(Readers, ARawFileClaimingMoreVersionsThanItHoldsIsDamaged)
{
    StartApplication();
    uint32_t at = 0;
    // The first two arguments repeat the defaults, because the position of the history is asked
    // for through the third.
    const Bytes file = RawFile({1080, 1920}, true, &at);
    const std::string name = "claims.ZRW";
    // The altered copy differs from a file that loads well only in its claimed count, so the
    // failure can be put down to that.
    const std::string path = WriteBytes(m_files, name, ClaimVersions(file, at, VersionClaim::Count));
    m_answerer.Answer(hftest::S(HfFindStringWithErrorCode(0x8602, name.c_str())), xfPromptButtonOK);
    XpSharedPtr<HfDocument> document;
    EXPECT_EQ(Load(path, document), 0x8602);
    EXPECT_FALSE(document->IsValid());
}

// A FIFO or a device named like a picture: the document's open fails at once with the reader's error
// and its prompt, never waiting for a writer that does not come nor reading a device for ever.
TEST_F(Readers, AFifoOrADeviceNamedLikeAPictureFailsToOpenAtOnce)
{
    StartApplication();
    // The code depends on the kind of file: the JPEG and TIFF names give 0x810D and the raw names
    // 0x8110, for the FIFO and the device alike.
    const struct
    {
        const char* name;
        bool fifo;
        long code;
    } cases[] = {
        {"fifo.JPG", true, 0x810D},  {"fifo.tif", true, 0x810D},  {"fifo.ZRW", true, 0x8110},
        {"zero.JPG", false, 0x810D}, {"zero.tif", false, 0x810D}, {"zero.ZRW", false, 0x8110},
    };
    // Load polls without a time limit, so an open that waited for a writer or a read of endless
    // zeros would block the whole run; the guard bounds the wait.
    xptest::HangGuard guard("opening a FIFO or a device as a document", 60);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = m_files.Path(c.name);
        // A link to /dev/zero gives the device a picture's name without the rights that making a
        // device node would need. Both calls return 0 on success.
        ASSERT_EQ(c.fifo ? ::mkfifo(path.c_str(), 0600) : ::symlink("/dev/zero", path.c_str()), 0);
        m_answerer.Answer("File error in " + std::string(c.name) + ".", xfPromptButtonOK);
        XpSharedPtr<HfDocument> document;
        EXPECT_EQ(Load(path, document), c.code);
        // The document is made although its file cannot be opened: the failure belongs to the
        // reader and arrives as its completion code.
        ASSERT_TRUE(document);
        EXPECT_FALSE(document->IsValid());
    }
}
