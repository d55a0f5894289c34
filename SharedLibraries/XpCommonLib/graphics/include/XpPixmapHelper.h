#pragma once

#include "XpPixmap.h"

// Pixmaps from files the program carries.
class XpPixmapHelper
{
public:
    // Always null: pixmaps are read from image files by the image IO.
    static XpPixmapBase* LoadFromFile(const char* path);
    // The named image of the program's resources (a PNG file, the name given with or without its
    // extension, matched without regard to case) as a new resource pixmap of straight RGBA that
    // the caller owns; null when there is no such image, an empty pixmap when it cannot be made.
    // The first argument is not used.
    static XpPixmapResource* LoadFromResource(void* bundle, const char* name);
};
