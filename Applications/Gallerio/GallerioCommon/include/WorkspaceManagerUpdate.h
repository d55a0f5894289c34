#pragma once

// What a selection allows: the questions the menus, bars and palettes ask through the configuration's
// selection values. An empty selection allows nothing.

#include "HbContents.h"
#include "XpFileType.h"
#include "XpString.h"

class XpImageIo;

bool isSelectedRAW(const HbContentsVector& selection);
bool isSelectedAllRAW(const HbContentsVector& selection);
// Every item carries a version list.
bool isSelectedAllZRWv2(const HbContentsVector& selection);
bool isSelectedAllRotate(const HbContentsVector& selection);
// One ZRW item with a version list, whose current version can be chosen.
bool isSelectedCurrent(const HbContentsVector& selection);

// JPEG and TIFF files only turn through their Orientation tag, so one without it cannot be turned.
bool isEnableRotateImage(XpFileType type, const XpStringT<char>& path);
// The Orientation tag of the file's first IFD, 0 when the file has none; the image IO is not used.
unsigned short getOrientationTag(XpImageIo* io, const XpStringT<char>& path);
