// The converter's tabs read from real files: a camera file with picture versions, and a started
// converter whose opens are the program's (prompts answered by script).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HfDevelopmentParameters.h"
#include "HfDocumentController.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "XpTestSupport.h"
#include "HfTestApplication.h"
#include "HfTestFiles.h"
#include "XpIniDict.h"

namespace hftest
{

// A parameter set as a settings file holds it.
inline std::vector<std::uint8_t> Stored(const HfDevelopmentParameters& parameters)
{
    HfDevelopmentParameters copy(parameters);
    const std::unique_ptr<XpIniDict, void (*)(XpIniDict*)> dict(XpIniDictAlloc(), &XpIniDictFree);
    EXPECT_EQ(copy.Store(*dict), 0);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(dict->SaveToMemFile(&bytes), 0);
    return bytes;
}

// The converter started with the texts its opens show; the first-open messages and a read's error are
// answered.
class ConverterTabs : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        Resource("Strings_GA.xml", {});
        Resource("Strings.xml", {{"Errors/DocumentRead/NonSupportedFile", "Cannot open %s."},
                                 {"Messages/DocumentRead/OpenJPEGFileAtFirst", "JPEG opened"},
                                 {"Messages/DocumentRead/OpenTIFFFileAtFirst", "TIFF opened"},
                                 {"Warnings/DocumentRead/FoundEmbeddedColorProfile", "Is %s in %s Adobe RGB?"},
                                 {"Messages/NotDisplayedAgain", "Do not show again"}});
        m_answerer.Answer("JPEG opened", xfPromptButtonOK);
        m_answerer.Answer("TIFF opened", xfPromptButtonOK);
        m_answerer.Answer("", xfPromptButtonOK); // a read's error, without texts here
        Start(HfProgramKind::Converter);
    }
    void TearDown() override
    {
        g_readOnOpen = 1;
        // The shown document and its reader hold each other until it is closed.
        if (HfDocumentManager* documents = HfGetDocumentManager())
        {
            if (const XpSharedPtr<HfDocument> shown = documents->GetActiveDocument())
                HfGetDocumentController()->CloseDocument(shown);
        }
        ApplicationTest::TearDown();
    }

    std::string Write(const std::string& name, const rawfixture::Bytes& bytes)
    {
        const std::string path = m_folder.Path(name);
        EXPECT_TRUE(xptest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }
    // Through the controller's open, as the program switches tabs.
    XpSharedPtr<HfDocument> Show(const std::string& path, long expectedError = 0)
    {
        long error = -1;
        XpSharedPtr<HfDocument> document = HfGetDocumentController()->OpenDocument(path.c_str(), error, nullptr);
        EXPECT_EQ(error, expectedError) << path;
        return document;
    }
    HfDocumentManager& manager() { return *HfGetDocumentManager(); }
    // How often a prompt with the message was posted.
    int Asked(const std::string& message)
    {
        int asked = 0;
        for (const XpSharedPtr<HfNotification>& seen : m_answerer.Seen())
        {
            if (const auto* prompt = dynamic_cast<HfNotificationWithPrompt*>(seen.get()))
                asked += S(prompt->GetMessage()) == message ? 1 : 0;
        }
        return asked;
    }
};

} // namespace hftest
