#pragma once

#include "XpBitmapImage.h"

class XpDrawingLayer;

// A drawing context that off-screen layers are made from, so that a layer matches the device the
// context draws to (the far allocator's reference context). The drawing platform implements it
// (XpCommonLibGraphics); the common library only calls it.
class XpDrawingContext
{
public:
    virtual ~XpDrawingContext() = default;
    // A new layer of width x height that the caller owns, or null.
    virtual XpDrawingLayer* CreateLayer(long width, long height) = 0;
};

// An off-screen drawing surface with a drawing context of its own.
class XpDrawingLayer
{
public:
    virtual ~XpDrawingLayer() = default;
    // The layer's own drawing context, as the platform hands it to painting code.
    virtual void* GetContext() = 0;
    // Draws `bitmap` into the layer at (0, 0) at the bitmap's size.
    virtual void DrawBitmap(const XpBitmapImage& bitmap) = 0;
    // Draws the layer into `bitmap` at (0, 0) at the layer's size.
    virtual void DrawInto(const XpBitmapImage& bitmap) = 0;
};
