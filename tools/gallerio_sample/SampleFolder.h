#pragma once

// A small folder of every kind of picture the browser reads, each file (and each picture version) its
// own solid-colour gradient, so that a look at a tile or a pane tells which file it shows.

#include <cstdint>
#include <string>
#include <vector>

namespace gallerio_sample
{

struct Colour
{
    uint8_t r = 0, g = 0, b = 0;
};

// The gradient runs left to right from 70 % to 100 % of the base colour.
Colour GradientAt(Colour base, int x, int width);

struct SampleFile
{
    std::string name;
    enum class Kind
    {
        jpegWithThumbnail, // Exif with a 160 x 120 thumbnail
        jpegPlain,         // no Exif at all
        tiff8,
        tiff16,
        kx2,
        zrw,
    } kind;
    // One per picture version (raw files with versions), else one. A raw file's first colour is also the
    // scene its sensor saw, so a picture developed from it shows that hue too.
    std::vector<Colour> colours;
};

// What Write puts into a folder, in name order.
std::vector<SampleFile> SampleFiles();

// Writes the files into `folder` (made when missing), each through a temporary and a rename. An empty
// answer on success, else what went wrong.
std::string Write(const std::string& folder);

// A camera's card for timing the browser: `jpegs` JPEG files with Exif thumbnails ("DSC00001.JPG" on)
// and `zrws` ZRW files numbered after them, each its own colour; written like Write.
std::string WriteCard(const std::string& folder, int jpegs, int zrws);

// The names WriteCard gives, in order.
std::string CardName(int index, bool raw);

} // namespace gallerio_sample
