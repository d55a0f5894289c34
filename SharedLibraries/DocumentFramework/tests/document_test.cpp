// Documents and the document manager: types by extension, paths by type, the active-first list, the
// raw-file context made on first use, write-back protection, and a first-generation ZRW file that
// cannot be opened yet, reported to the user and left out of the list.

#include "FirstGenFixture.h"
#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "KxfContext.h"
#include "NotificationRecorder.h"
#include "XpTestSupport.h"
#include "ZrwFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

using namespace rawfixture;

namespace
{

// The program kind is process-wide; each test leaves the browser set.
class Documents : public ::testing::Test
{
protected:
    // GoogleTest runs this even when an ASSERT has ended the test early, so a test that stopped
    // while the converter was set cannot change the results of the next one.
    void TearDown() override { HfSetProgramKind(HfProgramKind::Browser); }

    // Hands back the full path even when the write failed: the EXPECT marks the test as failed but
    // lets it run on with a path to a missing file.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // Gives a small 64 by 48 file of the first generation. Its content carries the difference,
    // since the callers give it the same extension as a current raw file.
    std::string FirstGeneration(const std::string& name)
    {
        FirstGenFile desc;
        desc.width = 64;
        desc.height = 48;
        return Write(name, MakeFirstGen(desc, nullptr));
    }

    // GoogleTest builds a new fixture object for each test, so this folder object is not shared,
    // and two tests may both write a file called "old.ZRW".
    xptest::TempFolder folder{"hfdocuments"};
};

// Copies the list in index order, so comparing the result with a vector checks membership and
// order in one step. An empty manager gives an empty vector.
std::vector<XpSharedPtr<HfDocument>> List(const HfDocumentManager& manager)
{
    std::vector<XpSharedPtr<HfDocument>> documents;
    for (long i = 0; i < manager.GetNumberOfDocuments(); ++i)
        documents.push_back(manager.GetDocument(i));
    return documents;
}

} // namespace

TEST_F(Documents, TypeFollowsTheExtensionWithoutRegardToCase)
{
    struct Case
    {
        const char* path;
        hfDocumentType browser;
        hfDocumentType converter;
    };
    // Only the text after the last dot of the last path component counts: "/p/a.jpg.txt" is
    // unknown, and the dot in "/p.jpg/name" belongs to a folder. The Kxf row is the one where the
    // two program kinds disagree.
    const Case cases[] = {
        {"/p/a.jpeg", hfDocumentTypeJPEG, hfDocumentTypeJPEG},
        {"/p/a.JPE", hfDocumentTypeJPEG, hfDocumentTypeJPEG},
        {"/p/a.Jpg", hfDocumentTypeJPEG, hfDocumentTypeJPEG},
        {"/p/a.tiff", hfDocumentTypeTIFF, hfDocumentTypeTIFF},
        {"/p/a.TIF", hfDocumentTypeTIFF, hfDocumentTypeTIFF},
        {"/p/a.kx2", hfDocumentTypeRaw, hfDocumentTypeRaw},
        {"/p/a.ZRW", hfDocumentTypeRaw, hfDocumentTypeRaw},
        {"/p/a.b.Kxf", hfDocumentTypeRaw, hfDocumentTypeUnknown},
        {"/p/a.png", hfDocumentTypeUnknown, hfDocumentTypeUnknown},
        {"/p/name", hfDocumentTypeUnknown, hfDocumentTypeUnknown},
        {"/p.jpg/name", hfDocumentTypeUnknown, hfDocumentTypeUnknown},
        {"/p/a.jpg.txt", hfDocumentTypeUnknown, hfDocumentTypeUnknown},
        {"", hfDocumentTypeUnknown, hfDocumentTypeUnknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The lookup is a static call without a manager, so the process-wide kind is its sole
        // context and has to be set before each of the two lookups.
        HfSetProgramKind(HfProgramKind::Browser);
        EXPECT_EQ(HfDocumentManager::GetDocumentTypeByPath(c.path), c.browser);
        HfSetProgramKind(HfProgramKind::Converter);
        EXPECT_EQ(HfDocumentManager::GetDocumentTypeByPath(c.path), c.converter);
    }
}

TEST_F(Documents, PathByTypeReplacesTheExtension)
{
    struct Case
    {
        const char* path;
        hfDocumentType type;
        const char* expected;
    };
    // The last extension is dropped and a fixed upper-case one is added, so "/photos/a.b.TIF"
    // becomes "/photos/a.b.JPG". A raw target gets ZRW even when the source was KX2, and the
    // unknown type drops the extension without adding one.
    const Case cases[] = {
        {"/photos/name.TIF", hfDocumentTypeJPEG, "/photos/name.JPG"},
        {"/photos/name.jpg", hfDocumentTypeTIFF, "/photos/name.TIF"},
        {"/photos/name.KX2", hfDocumentTypeRaw, "/photos/name.ZRW"},
        {"/photos/name.TIF", hfDocumentTypeUnknown, "/photos/name"},
        {"/photos/a.b.TIF", hfDocumentTypeJPEG, "/photos/a.b.JPG"},
        {"/photos/name", hfDocumentTypeTIFF, "/photos/name.TIF"},
        {"/pho.tos/name", hfDocumentTypeJPEG, "/pho.tos/name.JPG"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(HfDocumentManager::CreatePathByType(c.path, c.type).GetBuffer(), c.expected) << c.path;
}

TEST_F(Documents, TheListKeepsTheActiveDocumentFirst)
{
    HfDocumentManager manager;
    EXPECT_FALSE(manager.GetActiveDocument());
    // A refused type gives a null document and leaves the list empty. That holds for the unknown
    // type and for a number cast to the enumeration.
    EXPECT_FALSE(manager.CreateDocumentByType(hfDocumentTypeUnknown, true));
    EXPECT_FALSE(manager.CreateDocumentByType(hfDocumentType(4), true));
    EXPECT_EQ(manager.GetNumberOfDocuments(), 0);

    // The flag decides the end of the list that a new document joins. The list grows from {a} to
    // {a, b} because b is not made active, then to {c, a, b} because c is.
    const XpSharedPtr<HfDocument> a = manager.CreateDocumentByType(hfDocumentTypeJPEG, true);
    const XpSharedPtr<HfDocument> b = manager.CreateDocumentByType(hfDocumentTypeTIFF, false);
    const XpSharedPtr<HfDocument> c = manager.CreateDocumentByType(hfDocumentTypeRaw, true);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c->GetDocumentType(), hfDocumentTypeRaw);
    EXPECT_EQ(List(manager), (std::vector<XpSharedPtr<HfDocument>>{c, a, b}));
    EXPECT_EQ(manager.GetActiveDocument(), c);
    // With three documents the valid indexes are 0 to 2. One past the end and a negative index
    // both give null.
    EXPECT_FALSE(manager.GetDocument(3));
    EXPECT_FALSE(manager.GetDocument(-1));

    // Raising moves one document to the front and keeps the order of the others, so {c, a, b}
    // becomes {b, c, a}.
    manager.RaiseDocument(b);
    EXPECT_EQ(List(manager), (std::vector<XpSharedPtr<HfDocument>>{b, c, a}));
    // Raising the document that is already first changes nothing, and raising one the manager does
    // not hold must not insert it.
    manager.RaiseDocument(b);
    const XpSharedPtr<HfDocument> stranger(new HfDocument(hfDocumentTypeJPEG));
    manager.RaiseDocument(stranger);
    EXPECT_EQ(List(manager), (std::vector<XpSharedPtr<HfDocument>>{b, c, a}));

    // The result tells whether the document was in the list. When the active document b goes, the
    // next in line, c, becomes active without a further call.
    EXPECT_FALSE(manager.RemoveDocument(stranger));
    EXPECT_TRUE(manager.RemoveDocument(b));
    EXPECT_EQ(manager.GetActiveDocument(), c);
    EXPECT_FALSE(manager.RemoveDocument(b));
    EXPECT_TRUE(manager.RemoveDocument(c));
    EXPECT_TRUE(manager.RemoveDocument(a));
    EXPECT_FALSE(manager.RemoveDocument(a));
    EXPECT_EQ(manager.GetNumberOfDocuments(), 0);
}

TEST_F(Documents, PathsAndNameAndTheSearchByOriginalPath)
{
    // Two bytes are enough, because the document is created and typed without a decodable picture;
    // it then reports that it is not yet valid.
    const std::string path = Write("Some Name.Jpg", Bytes{0xFF, 0xD8});
    HfDocumentManager manager;
    // Starting at -1 shows that the call itself writes the 0 on success.
    long error = -1;
    const XpSharedPtr<HfDocument> document = manager.CreateDocumentByPath(path.c_str(), true, nullptr, error, false);
    ASSERT_TRUE(document);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(document->GetDocumentType(), hfDocumentTypeJPEG);
    EXPECT_FALSE(document->IsValid());
    EXPECT_STREQ(document->GetPath().GetBuffer(), path.c_str());
    EXPECT_STREQ(document->GetOrgPath().GetBuffer(), path.c_str());
    EXPECT_STREQ(document->GetDataSrcPath().GetBuffer(), path.c_str());
    EXPECT_STREQ(document->GetName().GetBuffer(), "Some Name.Jpg");

    // A new path also moves the data source, while the original path and the name stay with the
    // file first opened. The data source can afterwards be changed alone, so it has to be set
    // after the path or it is overwritten.
    document->SetPath("/tmp/converted.KX2");
    EXPECT_STREQ(document->GetPath().GetBuffer(), "/tmp/converted.KX2");
    EXPECT_STREQ(document->GetDataSrcPath().GetBuffer(), "/tmp/converted.KX2");
    EXPECT_STREQ(document->GetOrgPath().GetBuffer(), path.c_str());
    EXPECT_STREQ(document->GetName().GetBuffer(), "Some Name.Jpg");
    document->SetDataSrcPath("/elsewhere.KX2");
    EXPECT_STREQ(document->GetPath().GetBuffer(), "/tmp/converted.KX2");
    EXPECT_STREQ(document->GetDataSrcPath().GetBuffer(), "/elsewhere.KX2");

    // The whole path is put in upper case, folders included, to show that the search ignores case.
    // The cast is needed because toupper is undefined for negative char values.
    std::string shouted = path;
    for (char& ch : shouted)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(manager.GetDocumentByOrgPath(shouted.c_str()), document);
    EXPECT_FALSE(manager.GetDocumentByOrgPath("/tmp/converted.KX2"));

    // An unsupported extension gives nothing and no error.
    EXPECT_FALSE(manager.CreateDocumentByPath("/photos/a.png", true, nullptr, error, false));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(manager.GetNumberOfDocuments(), 1);
}

TEST_F(Documents, TheRawFileContextIsMadeOnceAndOnlyForRawDocuments)
{
    // Asked twice, so that a first null answer is not followed by a context made on the second
    // call.
    HfDocument jpeg(hfDocumentTypeJPEG);
    EXPECT_EQ(jpeg.GetKXF(), nullptr);
    EXPECT_EQ(jpeg.GetKXF(), nullptr);

    HfDocument raw(hfDocumentTypeRaw);
    tavu_ostrel_utility::KXF* context = raw.GetKXF();
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->IsHalfSize());
    EXPECT_EQ(raw.GetKXF(), context);

    // The two image types have separate image objects. Values outside them, above or below, give
    // null.
    EXPECT_NE(raw.GetImage(hfImageTypeMain), nullptr);
    EXPECT_NE(raw.GetImage(hfImageTypeDualPreview), raw.GetImage(hfImageTypeMain));
    EXPECT_EQ(raw.GetImage(hfImageType(2)), nullptr);
    EXPECT_EQ(raw.GetImage(hfImageType(-1)), nullptr);
    EXPECT_TRUE(raw.GetVersionManager()->CanVersioning());
}

TEST_F(Documents, WriteBackIsAvoidedForKxfKx2AndFirstGenerationFiles)
{
    // Both files end in ZRW, so the extension cannot separate them: the answer for these two has
    // to come from what the files contain.
    const std::string firstGeneration = FirstGeneration("old.ZRW");
    const std::string current = Write("new.ZRW", MakeZrwFile(Model257Zrw(64, 48)));
    struct Case
    {
        std::string path;
        bool browser;
        bool converter;
    };
    // KXF files are protected in the browser and not in the converter, kx2 files in both. A ZRW
    // path without a file behind it counts as unprotected.
    const Case cases[] = {
        {"/p/a.KXF", true, false},
        {"/p/a.kxf", true, false},
        {"/p/a.kx2", true, true},
        {"/p/a.JPG", false, false},
        {current, false, false},
        {firstGeneration, true, true},
        {folder.Path("missing.ZRW"), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        HfDocument document(hfDocumentTypeRaw);
        document.SetNamePathOrgpath(c.path.c_str());
        // The original path decides, not the current one.
        document.SetPath("/tmp/converted.KX2");
        // The same document is asked under both kinds, so the answer must be worked out at each
        // call: "/p/a.KXF" gives true and then false.
        HfSetProgramKind(HfProgramKind::Browser);
        EXPECT_EQ(document.MustAvoidWriteBack(), c.browser);
        HfSetProgramKind(HfProgramKind::Converter);
        EXPECT_EQ(document.MustAvoidWriteBack(), c.converter);
    }
}

TEST_F(Documents, AFirstGenerationFileIsReportedAndLeftOut)
{
    const std::string path = FirstGeneration("old.ZRW");
    // The manager is taken from the application, so this comes first. The inner block ends the
    // recorder and the document pointers before the application is shut down below.
    HfInitializeApplication();
    {
        NotificationRecorder recorder(0x0001);
        HfDocumentManager& manager = *HfGetDocumentManager();
        // An open document makes side effects visible: the failed opening must neither join the
        // list nor displace this one as active.
        const XpSharedPtr<HfDocument> open = manager.CreateDocumentByType(hfDocumentTypeJPEG, true);

        for (bool wait : {false, true})
        {
            SCOPED_TRACE(wait);
            long error = -1;
            EXPECT_FALSE(manager.CreateDocumentByPath(path.c_str(), true, nullptr, error, wait));
            EXPECT_EQ(error, 0x8000);
            EXPECT_EQ(List(manager), std::vector<XpSharedPtr<HfDocument>>{open});

            // Each round takes out what it caused, so a size of one means exactly one report per
            // attempt, with or without waiting.
            const std::vector<XpSharedPtr<HfNotification>> seen = recorder.Flush();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0]->GetId(), hfNotifyRead);
            EXPECT_EQ(seen[0]->GetNotificationType(), 4);
            EXPECT_FALSE(seen[0]->GetObject());
            // The notification still carries a document although the list does not, which is how
            // the receiver learns the file concerned. The ASSERT guards the dereferences that
            // follow.
            ASSERT_TRUE(seen[0]->GetDocument());
            EXPECT_STREQ(seen[0]->GetDocument()->GetOrgPath().GetBuffer(), path.c_str());
            EXPECT_STREQ(seen[0]->GetDocument()->GetName().GetBuffer(), "old.ZRW");
            EXPECT_EQ(seen[0]->WasCompleted(), true);
        }
    }
    HfUninitializeApplication();
}

// Reader threads, writer threads and workers reach one document at once: one context for all of them,
// and the flag and the reader and writer pointers may be set while others read them.
TEST_F(Documents, FirstUseFromManyThreadsMakesOneContext)
{
    // The first use happens once in a document's life, so each round needs a new document to run
    // the race again.
    for (int round = 0; round < 20; ++round)
    {
        HfDocument document(hfDocumentTypeRaw);
        // Works as a starting gate: each thread counts itself in and yields until all six have
        // arrived, so the first calls overlap. Without it an early thread could finish before the
        // last one was started.
        std::atomic<int> ready{0};
        std::vector<tavu_ostrel_utility::KXF*> seen(6, nullptr);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t)
        {
            // The index is captured by value because the loop changes it. The other names are
            // captured by reference, which holds because the threads are joined before the round's
            // variables end.
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < int(seen.size()))
                    std::this_thread::yield();
                seen[t] = document.GetKXF();
                // Threads 0, 2 and 4 set the flag and the writer while 1, 3 and 5 read them. The
                // values read are discarded, since what they are depends on timing.
                if (t % 2 == 0)
                {
                    document.Valid(true);
                    document.SetDocumentWriter(XpSharedPtr<HfDocumentWriter>());
                }
                else
                {
                    (void)document.IsValid();
                    (void)document.GetDocumentWriter();
                    (void)document.GetDocumentReader();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // Checked after the joins, because leaving the function with a joinable std::thread would
        // terminate the whole test program.
        ASSERT_NE(seen[0], nullptr);
        for (tavu_ostrel_utility::KXF* context : seen)
            EXPECT_EQ(context, seen[0]);
        EXPECT_EQ(document.GetKXF(), seen[0]);
        EXPECT_TRUE(document.IsValid());
    }
}
