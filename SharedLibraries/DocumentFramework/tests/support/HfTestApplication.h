// A document-framework application for one test: its own configuration folder, defaults domain and
// resource folder (for the string and lens tables the test writes), started as the browser or the
// converter, with a scripted prompt answerer attached before start-up posts anything.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HfApplication.h"
#include "HfProgramKind.h"
#include "HfStringTable.h"
#include "HfPromptAnswerer.h"
#include "XpTestSupport.h"
#include "plat/Defaults.h"
#include "plat/StandardFolders.h"

namespace hftest
{

inline std::string S(const XpStringT<char>& text)
{
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string domain =
            std::string("hfapp-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(plat::Defaults::SetDomain(domain));
        std::filesystem::create_directories(m_folder.Path("Resources"));
        plat::SetResourceFolderOverride(m_folder.Path("Resources"));
    }
    void TearDown() override
    {
        HfUninitializeApplication();
        HfSetApplicationCreatedHook(nullptr, nullptr);
        plat::SetResourceFolderOverride("");
        HfSetProgramKind(HfProgramKind::Browser);
    }

    // A table among the program's resources ("Strings.xml", "Strings_GA.xml", "LensTable.xml").
    void Resource(const std::string& name, const Texts& texts)
    {
        ASSERT_TRUE(xptest::WriteFile(m_folder.Path("Resources/" + name), StringTable(texts)));
    }
    void Start(HfProgramKind kind)
    {
        HfSetProgramKind(kind);
        HfSetApplicationCreatedHook(&AttachAnswerer, &m_answerer);
        HfInitializeApplication();
        ASSERT_NE(HfGetApplication(), nullptr);
    }

    // The browser with the program's name in the general table and `texts` as its own strings.
    void StartBrowser(const Texts& texts = {{"Common/Name", "x"}})
    {
        Resource("Strings_GA.xml", {{"Common/Name", "x"}});
        Resource("Strings.xml", texts);
        Start(HfProgramKind::Browser);
    }

    static void AttachAnswerer(HfApplication* application, void* answerer)
    {
        static_cast<PromptAnswerer*>(answerer)->Install(*application);
    }

    xptest::TempFolder m_folder{"hfapp"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Root()}, {"XDG_CONFIG_HOME", m_folder.Root() + "/config"}};
    PromptAnswerer m_answerer;
};

} // namespace hftest
