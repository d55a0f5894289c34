#include "plat/Toolbar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

#include "plat/NativeView.h"

namespace plat
{

struct Toolbar::State
{
    struct Item
    {
        std::string identifier;
        NativeView* view = nullptr;
        std::function<void()> validator;
        QPointer<QAction> action;
    };
    std::unique_ptr<NativeView> container;
    QPointer<QToolBar> bar;
    std::vector<Item> items;
};

std::unique_ptr<Toolbar> Toolbar::Create(NativeView& parent, const ViewRect& frame)
{
    auto state = std::make_unique<State>();
    state->container = NativeView::Create(&parent, nullptr, frame);
    auto* holder = static_cast<QWidget*>(state->container->NativeHandle());
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    state->bar = new QToolBar(holder);
    state->bar->setMovable(false);
    state->bar->setFloatable(false);
    layout->addWidget(state->bar);
    return std::unique_ptr<Toolbar>(new Toolbar(std::move(state)));
}

Toolbar::Toolbar(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Toolbar::~Toolbar() = default;

void Toolbar::InsertItem(const std::string& identifier, NativeView& view, std::function<void()> validator)
{
    const auto held = std::find_if(m_state->items.begin(), m_state->items.end(),
                                   [&](const State::Item& item) { return item.identifier == identifier; });
    if (held != m_state->items.end())
    {
        if (held->action)
            m_state->bar->removeAction(held->action);
        if (auto* widget = static_cast<QWidget*>(held->view->NativeHandle()))
            widget->setParent(nullptr);
        m_state->items.erase(held);
    }
    auto* widget = static_cast<QWidget*>(view.NativeHandle());
    if (widget == nullptr || !m_state->bar)
        return;
    widget->setFixedSize(widget->size());
    State::Item item{identifier, &view, std::move(validator), m_state->bar->addWidget(widget)};
    widget->show();
    m_state->items.push_back(std::move(item));
}

NativeView* Toolbar::ItemView(const std::string& identifier) const
{
    for (const State::Item& item : m_state->items)
    {
        if (item.identifier == identifier)
            return item.view;
    }
    return nullptr;
}

std::vector<std::string> Toolbar::ItemIdentifiers() const
{
    std::vector<std::string> identifiers;
    for (const State::Item& item : m_state->items)
        identifiers.push_back(item.identifier);
    return identifiers;
}

void Toolbar::ValidateVisibleItems()
{
    // A validator may change the items: walk a copy of the list.
    std::vector<std::pair<NativeView*, std::function<void()>>> due;
    for (const State::Item& item : m_state->items)
    {
        if (item.validator && item.action && item.action->isVisible() && !item.view->IsHidden())
            due.emplace_back(item.view, item.validator);
    }
    for (auto& [view, validator] : due)
        validator();
}

NativeView& Toolbar::View()
{
    return *m_state->container;
}

} // namespace plat
