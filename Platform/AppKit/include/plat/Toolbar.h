#pragma once

// A window's toolbar: a row of item views kept by identifier, each with an optional validator that the
// validation pass calls while the item shows. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ViewTypes.h"

namespace plat
{

class NativeView;

class Toolbar
{
public:
    // A toolbar row at `frame` in `parent` (its items laid out from the left).
    static std::unique_ptr<Toolbar> Create(NativeView& parent, const ViewRect& frame);
    ~Toolbar();
    Toolbar(const Toolbar&) = delete;
    Toolbar& operator=(const Toolbar&) = delete;

    // Appends the item; the view's widget moves into the toolbar and goes with it (the caller keeps the
    // view, which must outlive the toolbar). An identifier that is there already replaces that item.
    void InsertItem(const std::string& identifier, NativeView& view, std::function<void()> validator = {});
    NativeView* ItemView(const std::string& identifier) const;
    std::vector<std::string> ItemIdentifiers() const;
    // Calls the validator of every item that shows.
    void ValidateVisibleItems();
    NativeView& View();

private:
    struct State;
    explicit Toolbar(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace plat
