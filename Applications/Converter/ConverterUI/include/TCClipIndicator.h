#pragma once

// The tone-curve editor's clipping marker: two triangles facing each other across a line, placed,
// sized, drawn and hit-tested in the editor's drawing space.

#include <cstdint>

struct TCPoint
{
    float x;
    float y;
};

class TCClipIndicator
{
public:
    void SetPos(TCPoint pos) { m_pos = pos; }
    // Only 0…3 (toward smaller x, larger x, smaller y, larger y); anything else keeps the direction.
    void SetDir(int32_t dir);
    float GetSize() const { return m_size; }
    void SetSize(float size) { m_size = size; }
    void SetLineLength(float length) { m_lineLength = length; }
    // Strokes and fills the marker into the current drawing context with its current colours.
    void Draw() const;

    int32_t m_dir = 0;
    TCPoint m_pos{0.0f, 0.0f};
    float m_size = 0.0f;
    float m_lineLength = 0.0f;
};

// The first indicator, in list order, whose box holds the point (edges included); null when none does
// or the count is 0 or less. Null entries are passed over.
TCClipIndicator* FindClipIndicator(TCPoint point, TCClipIndicator* const* indicators, long count);
