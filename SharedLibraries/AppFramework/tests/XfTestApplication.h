// An application object for one test, in a configuration folder and defaults domain of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XfApplication.h"
#include "XpTestSupport.h"
#include "plat/Defaults.h"

namespace xftest
{

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string domain =
            std::string("xfapp-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(plat::Defaults::SetDomain(domain));
        m_application = std::make_unique<XfApplication>();
        g_pApplication = m_application.get();
    }
    void TearDown() override
    {
        g_pApplication = nullptr;
        m_application.reset();
    }

    // A string table file holding the given plist body (the entries of the root dictionary).
    std::string Table(const std::string& name, const std::string& entries)
    {
        const std::string path = m_folder.Path(name);
        xptest::WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                                    entries + "\n</dict>\n</plist>\n");
        return path;
    }
    long LoadTables(const std::vector<std::string>& paths)
    {
        std::vector<XpStringT<char>> files;
        for (const std::string& path : paths)
            files.emplace_back(path.c_str());
        return m_application->InitializeStringsManagers(files);
    }

    xptest::TempFolder m_folder{"xfapp"};
    xptest::ScopedEnv m_env{{"HOME", m_folder.Root()}, {"XDG_CONFIG_HOME", m_folder.Root() + "/config"}};
    std::unique_ptr<XfApplication> m_application;
};

inline std::string S(const XpStringT<char>& text)
{
    return std::string(text.GetBuffer());
}

} // namespace xftest
