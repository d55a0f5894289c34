#pragma once

namespace plat
{

class DrawingContext;

// The drawing context that painting code on this thread draws into (null: none). Each thread has
// its own, so threads drawing into their own bitmaps never meet.
DrawingContext* CurrentContext();

// Makes `context` current on this thread for the scope's lifetime, then restores the previous one.
class CurrentContextScope
{
public:
    explicit CurrentContextScope(DrawingContext* context);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;

private:
    DrawingContext* m_previous;
};

} // namespace plat
