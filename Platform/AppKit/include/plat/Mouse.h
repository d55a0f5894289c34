#pragma once

#include <functional>
#include <utility>

#include "plat/ViewTypes.h"

namespace plat
{

// Where the pointer is on the screen (global, y-down). Tests script it with a source of their own, so
// that code which polls the pointer runs without a person moving it.
class Mouse
{
public:
    using Source = std::function<ViewPoint()>;

    static ViewPoint ScreenPosition();
    // An empty source means the real pointer. Answers the source it replaces.
    static Source SetSource(Source source);
};

// Scripts the pointer for a scope, then puts the previous source back.
class ScopedMouseSource
{
public:
    explicit ScopedMouseSource(Mouse::Source source) : m_previous(Mouse::SetSource(std::move(source))) {}
    ~ScopedMouseSource() { Mouse::SetSource(std::move(m_previous)); }
    ScopedMouseSource(const ScopedMouseSource&) = delete;
    ScopedMouseSource& operator=(const ScopedMouseSource&) = delete;

private:
    Mouse::Source m_previous;
};

} // namespace plat
