#pragma once

#include <string>
#include <vector>

#include "XpGeometry.h"

class GfTextManager;
class HbUIScreen;

// A small generated folder drawn the way a view draws it: the browser core reads the folder and its
// thumbnails on its own threads, the test style lays the items out by name in the test grid, and the
// test draw visitor draws the cells into an offscreen screen. Shared by the picture test and the
// screen program.
namespace folderpicture
{

constexpr long kWidth = 372;
constexpr long kHeight = 232;

// Solid JPEGs of several shapes and colours, and a raw file of three picture versions.
void WriteFolder(const std::string& folder);

// Sizes the screen and draws the folder into it; the caption strips, where the font decides the pixels,
// go to captions. False with a reason when the core does not finish in time.
bool Draw(const std::string& folder, GfTextManager& textManager, HbUIScreen& screen,
          std::vector<XpRectTemplate<long>>& captions, std::string& error);

} // namespace folderpicture
