// A converter-kind framework for one test of the converter's user interface, started over the program's
// own string tables (the texts resolve as they do in the program), with the platform's application made.
#pragma once

#include <filesystem>
#include <string>

#include "HfProgramKind.h"
#include "plat/Application.h"
#include "plat/NamedImage.h"
#include "support/HfTestApplication.h"

namespace cptest
{

class ConverterUiTest : public hftest::ApplicationTest
{
protected:
    void StartConverter()
    {
        for (const char* table : {"Strings.xml", "Strings_GA.xml"})
        {
            std::filesystem::copy_file(std::string(XP_SOURCE_RESOURCES_DIR) + "/" + table,
                                       m_folder.Path(std::string("Resources/") + table),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        Start(HfProgramKind::Converter);
        plat::Application::Ensure();
    }
#ifdef XP_CONVERTER_IMAGES_DIR
    // The interface's named images, generated at build time, beside the test's string tables.
    void CopyConverterImages()
    {
        std::filesystem::copy(XP_CONVERTER_IMAGES_DIR, m_folder.Path("Resources/Converter"),
                              std::filesystem::copy_options::recursive);
        plat::ForgetNamedImages();
    }
#endif
};

} // namespace cptest
