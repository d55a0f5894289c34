#pragma once

// What the desktop knows of files: the icon it shows for a path. Main thread only.

#include <memory>
#include <string>

#include "plat/Bitmap.h"

namespace plat
{

class Workspace
{
public:
    // The icon of the file or folder at `path`, 32 × 32 pixels; a path that does not exist gets
    // MissingFileIcon(). Never null.
    static std::shared_ptr<const Bitmap> IconForFile(const std::string& path);
    static std::shared_ptr<const Bitmap> MissingFileIcon();
};

} // namespace plat
