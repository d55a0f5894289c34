#pragma once

// Events (ordered lists of links) and observable values whose content sits in a cell that several
// values share.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "GfLink.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

template <class T>
struct _GfEventLinkInfo
{
    const void* m_source = nullptr; // recorded only
    XpSharedPtr<GfLink<T>> m_link;
};

// Calls its links in the order added and drops at once each one that answers false. A link may add
// links (they are reached in the same walk) or walk the event again while it runs; no lock: one thread
// at a time.
template <class T>
class GfEvent
{
    struct NoArgument
    {
    };
    using Argument = std::conditional_t<std::is_void_v<T>, NoArgument, T>;

public:
    void addLink(const GfLink<T>& link) { m_links.push_back({&link, link.reference()}); }

    void addLink(const GfLink<void>& link)
        requires(!std::is_void_v<T>)
    {
        XpSharedPtr<GfLink<T>> wrapper(new GfVoidLinkWrapper<T>(link.reference()));
        m_links.push_back({&link, wrapper});
    }

    // True when at least one link is left.
    bool invoke(const Argument& arg)
        requires(!std::is_void_v<T>)
    {
        return walk([&arg](GfLink<T>& link) { return link.invoke(arg); });
    }

    bool invoke()
        requires(std::is_void_v<T>)
    {
        return walk([](GfLink<T>& link) { return link.invoke(); });
    }

    std::size_t linkCount() const { return m_links.size(); }

private:
    template <class Call>
    bool walk(const Call& call)
    {
        std::size_t index = 0;
        while (index < m_links.size())
        {
            // Keeps the link alive through its own removal; a throw leaves the list as it is.
            const XpSharedPtr<GfLink<T>> link = m_links[index].m_link;
            const bool alive = !link || call(*link);
            // A nested walk may have moved the entry: find it again by its link.
            std::size_t at = index;
            if (at >= m_links.size() || m_links[at].m_link.get() != link.get())
            {
                const auto found = std::find_if(m_links.begin(), m_links.end(), [&link](const auto& entry) {
                    return entry.m_link.get() == link.get();
                });
                if (found == m_links.end())
                {
                    continue; // already dropped by a nested walk; the next entry moved into index
                }
                at = static_cast<std::size_t>(found - m_links.begin());
            }
            if (alive)
            {
                index = at + 1;
            }
            else
            {
                m_links.erase(m_links.begin() + static_cast<std::ptrdiff_t>(at));
                index = at;
            }
        }
        return !m_links.empty();
    }

    std::vector<_GfEventLinkInfo<T>> m_links;
};

template <class T, bool Locked, bool OnlyOnChange>
class GfValue;

// The shared cell of observable values. A Locked cell serialises its content and its list of values
// through its own recursive lock; change events always run with the lock released.
template <class T, bool Locked, bool OnlyOnChange>
class GfValueBase
{
    using Value = GfValue<T, Locked, OnlyOnChange>;

    struct NoLock
    {
    };
    using Lock = std::conditional_t<Locked, XpCriticalSection, NoLock>;

    class Hold
    {
    public:
        explicit Hold(const GfValueBase& cell) : m_cell(cell)
        {
            if constexpr (Locked)
            {
                m_cell.m_lock.Lock();
            }
        }
        ~Hold()
        {
            if constexpr (Locked)
            {
                m_cell.m_lock.Unlock();
            }
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        const GfValueBase& m_cell;
    };

public:
    // Plain types start value-initialised (false, 0, 0.0), never undefined.
    GfValueBase() : m_value() {}
    GfValueBase(const GfValueBase&) = delete;
    GfValueBase& operator=(const GfValueBase&) = delete;
    virtual ~GfValueBase() = default;

    // A copy made under the lock: a reference would outlive it and race with a set on another thread.
    T get() const
        requires Locked
    {
        Hold hold(*this);
        return m_value;
    }

    void set(const T& v)
    {
        {
            Hold hold(*this);
            if constexpr (OnlyOnChange)
            {
                if (m_value == v)
                {
                    return;
                }
            }
            m_value = v;
        }
        for (std::size_t index = 0;; ++index)
        {
            Value* value = attachedAt(index);
            if (value == nullptr)
            {
                break;
            }
            value->m_changeEvent.invoke(v);
        }
    }

    // Stores v unless some value of the cell has an edit link, which then decides (and sets).
    void edit(const T& v)
    {
        std::size_t links = 0;
        for (std::size_t index = 0;; ++index)
        {
            Value* value = attachedAt(index);
            if (value == nullptr)
            {
                break;
            }
            value->m_editEvent.invoke(v);
            links += value->m_editEvent.linkCount();
        }
        if (links == 0)
        {
            set(v);
        }
    }

    void removeAttached(Value* value)
    {
        Hold hold(*this);
        m_attached.erase(std::remove(m_attached.begin(), m_attached.end(), value), m_attached.end());
    }

private:
    friend class GfValue<T, Locked, OnlyOnChange>;

    void attach(Value* value)
    {
        Hold hold(*this);
        m_attached.push_back(value);
    }

    Value* attachedAt(std::size_t index) const
    {
        Hold hold(*this);
        return index < m_attached.size() ? m_attached[index] : nullptr;
    }

    // The content for one reader: a copy when Locked, else the stored object itself.
    std::conditional_t<Locked, T, T&> content()
    {
        if constexpr (Locked)
        {
            return get();
        }
        else
        {
            return m_value;
        }
    }

    std::vector<Value*> m_attached;
    T m_value;
    mutable Lock m_lock;
};

template <class T, bool Locked = false, bool OnlyOnChange = false>
class GfValue
{
    using Cell = GfValueBase<T, Locked, OnlyOnChange>;

public:
    GfValue() { internalAllocate(); }
    explicit GfValue(const T& v)
    {
        internalAllocate();
        set(v);
    }
    GfValue(const GfValue& other) { share(other, true); }

    // Works on other's cell from now on, with copies of other's links, but joins no cell: its own links
    // are never called by a set, and nothing keeps a pointer to it once it leaves its old cell here.
    GfValue& operator=(const GfValue& other)
    {
        if (this == &other)
        {
            return *this;
        }
        m_editEvent = other.m_editEvent;
        m_changeEvent = other.m_changeEvent;
        const XpSharedPtr<Cell> oldCell = internalRelease();
        m_cell = other.m_cell;
        return *this;
    }

    virtual ~GfValue() { internalRelease(); }

    // A copy for Locked values (made under the cell's lock), else the content itself, which a holder may
    // change in place without any event.
    std::conditional_t<Locked, T, T&> get() const { return m_cell->content(); }

    operator T() const
        requires std::is_class_v<T>
    {
        return get();
    }

    void set(const T& v)
    {
        const XpSharedPtr<Cell> cell = m_cell; // a change link may drop the cell's last other value
        cell->set(v);
    }

    void edit(const T& v)
    {
        const XpSharedPtr<Cell> cell = m_cell;
        cell->edit(v);
    }

    // Leaves the current cell and joins other's; with notify only this value's change event sees the
    // content. Sharing with itself changes nothing.
    void share(const GfValue& other, bool notify)
    {
        if (&other == this)
        {
            return;
        }
        internalRelease();
        m_cell = other.m_cell;
        doAttach();
        if (notify)
        {
            const XpSharedPtr<Cell> cell = m_cell;
            m_changeEvent.invoke(cell->content());
        }
    }

    // Takes a new cell of its own; with notify, sets it to the old cell's content.
    void unshare(bool notify)
    {
        const XpSharedPtr<Cell> oldCell = internalRelease();
        internalAllocate();
        if (notify && oldCell)
        {
            set(oldCell->content());
        }
    }

    GfEvent<T>& editEvent() { return m_editEvent; }
    GfEvent<T>& changeEvent() { return m_changeEvent; }

private:
    friend Cell;

    void doAttach() { m_cell->attach(this); }

    void internalAllocate()
    {
        m_cell = XpSharedPtr<Cell>(new Cell());
        doAttach();
    }

    XpSharedPtr<Cell> internalRelease()
    {
        XpSharedPtr<Cell> cell = m_cell;
        if (!cell)
        {
            return cell;
        }
        m_cell.reset();
        cell->removeAttached(this);
        return cell;
    }

    GfEvent<T> m_editEvent;
    GfEvent<T> m_changeEvent;
    XpSharedPtr<Cell> m_cell;
};
