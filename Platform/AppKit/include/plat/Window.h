#pragma once

#include <memory>
#include <string>

#include "plat/NativeView.h"

namespace plat
{

// A top-level window with a content view. The content view is unflipped: frames of its direct children
// count y upwards from its bottom and are re-placed when the window is resized. The window's own frame
// is in y-up screen coordinates (from the primary screen's bottom).
class Window
{
public:
    static std::unique_ptr<Window> Create(const ViewRect& frame, const std::string& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    NativeView& ContentView();

    void SetFrame(const ViewRect& frame);
    ViewRect Frame() const;
    void SetTitle(const std::string& title);
    void Show();
    void Hide();
    void MakeKey();
    bool IsKey() const;

    void* NativeHandle() const; // a QWidget*

private:
    struct State;
    explicit Window(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace plat
