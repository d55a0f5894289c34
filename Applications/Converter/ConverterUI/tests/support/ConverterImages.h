// The converter's images as the build drew them, put where the program's resource folder of a test is.
#pragma once

#include <filesystem>
#include <string>

#include "plat/NamedImage.h"

namespace cptest
{

inline void CopyConverterImages(const std::string& resources)
{
    std::filesystem::copy(std::string(XP_CONVERTER_IMAGES_DIR), resources + "/Converter",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    plat::ForgetNamedImages();
}

} // namespace cptest
