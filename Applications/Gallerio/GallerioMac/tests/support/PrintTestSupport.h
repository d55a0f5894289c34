/*
 * Builds a print environment for each test inside the temporary folder that DialogTest makes, and
 * takes it down again afterwards. SetUp writes the resources, points the framework at them, starts
 * the application and directs the shared print info to a virtual printer that writes to `output`.
 * Tests derive from the fixture, passing their texts and program kind. They can seed registry
 * sections with Store, make input pictures with Tiff and read saved settings back with Stored.
 */
#pragma once

// The print dialogs' fixture: the dialogs' offscreen application with the document framework running as
// the browser (or the converter), string tables and the suite's profiles in a resource folder of the test's own, a scripted
// prompt answerer, the virtual PDF printer as the shared print info's, and TIFFs from our own writer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DialogTestSupport.h"
#include "HfApplication.h"
#include "HfPromptAnswerer.h"
#include "HfTestApplication.h"
#include "HfTestFiles.h"
#include "XpRegistry.h"
#include "XpTestSupport.h"
#include "plat/Defaults.h"
#include "plat/Printing.h"

class PrintDialogTest : public DialogTest
{
protected:
    explicit PrintDialogTest(hftest::Texts texts, HfProgramKind kind = HfProgramKind::Browser)
        : m_texts(std::move(texts)), m_kind(kind)
    {
    }

    void SetUp() override
    {
        // Must run first, because it fills m_folder, from which the paths below are built.
        DialogTest::SetUp();
        const std::string resources = m_folder + "/Resources";
        std::filesystem::create_directories(resources);
        ASSERT_TRUE(xptest::WriteFile(resources + "/Strings.xml", hftest::StringTable(m_texts)));
        ASSERT_TRUE(xptest::WriteFile(resources + "/Strings_GA.xml", hftest::StringTable({{"Common/Name", "x"}})));
        std::filesystem::copy_file(std::string(XP_PROFILES_DIR) + "/Tavu_AdobeRGB_1998.icc",
                                   resources + "/Tavu_AdobeRGB_1998.icc");
        ASSERT_TRUE(plat::Defaults::SetDomain(std::string("print-") +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        plat::SetResourceFolderOverride(resources);
        HfSetProgramKind(m_kind);
        // Registered before initialization so that Attach can install the answerer when the
        // application is created. The hook keeps a bare pointer to a fixture member, so TearDown
        // clears it.
        HfSetApplicationCreatedHook(&Attach, &m_answerer);
        HfInitializeApplication();
        ASSERT_NE(HfGetApplication(), nullptr);

        output = m_folder + "/printed.pdf";
        plat::PrinterList::InstallVirtualPdfPrinter(output);
        plat::PrintInfo& shared = plat::PrintInfo::Shared();
        shared.SetPrinterName("PDF");
        shared.SetPaperSize(595, 842);
        shared.SetOrientation(plat::PageOrientation::portrait);
    }
    void TearDown() override
    {
        plat::PrinterList::RemoveVirtualPrinters();
        HfUninitializeApplication();
        HfSetApplicationCreatedHook(nullptr, nullptr);
        HfSetProgramKind(HfProgramKind::Browser);
        plat::SetResourceFolderOverride("");
        // Comes last because it deletes the folder holding the resources and the printed PDF.
        DialogTest::TearDown();
    }
    static void Attach(HfApplication* application, void* answerer)
    {
        // The cast relies on SetUp having registered the address of a PromptAnswerer.
        static_cast<hftest::PromptAnswerer*>(answerer)->Install(*application);
    }

    // An uncompressed RGB TIFF of `width` x `height` in one colour.
    std::string Tiff(const std::string& name, long width, long height)
    {
        rawfixture::Bytes pixels(static_cast<std::size_t>(width * height * 3));
        // The channel index i % 3 gives 40, 100 and 160, so each pixel is RGB (40, 100, 160).
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(40 + (i % 3) * 60);
        const rawfixture::Bytes bytes = hftest::StripTiff(width, height, pixels);
        const std::string path = m_folder + "/" + name;
        // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function with a
        // result; the path comes back even when writing fails.
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    void Store(const char* sectionName, const std::vector<std::pair<const char*, long>>& values)
    {
        XpRegistry* section = HfCreateSubRegistry(sectionName);
        ASSERT_NE(section, nullptr);
        for (const auto& [name, value] : values)
            section->AddInt32(name, value);
        XpDestroyRegistry(section);
    }
    // Gives -1 for a missing section as well as a missing value, so a stored -1 looks the same as
    // nothing stored.
    long Stored(const char* sectionName, const char* name)
    {
        XpRegistry* section = HfOpenSubRegistry(sectionName);
        const long value = section != nullptr ? section->FindInt32(name, -1) : -1;
        XpDestroyRegistry(section);
        return value;
    }
    static std::string Shell(const std::string& command) { return xptest::CommandOutput(command); }

    hftest::PromptAnswerer m_answerer{true};
    std::string output;

private:
    hftest::Texts m_texts;
    HfProgramKind m_kind;
};
