#pragma once

// A browser core whose database is the program's accessor, for the tests and the benchmark.

#include "GaDatabaseAccessor.h"
#include "HbApplication.h"
#include "HbCore.h"

namespace gatest
{

// The program's accessor, except that an enumeration keeps the values an item was given instead of
// reading them from its file again: what a workspace restored stays observable.
class KeepingAccessor : public GaDatabaseAccessor
{
public:
    using GaDatabaseAccessor::GaDatabaseAccessor;
    long CommandEnumContents(XpSharedPtr<HbContents>, EnumType) override { return 0; }
};

template <class Accessor>
class StoreCore : public HbCore
{
public:
    Accessor* accessor = nullptr;

protected:
    long initializeDatabase() override
    {
        accessor = new Accessor(GetCommandScheduler(), GetContentsNotificationSender(), GetPixmapKeeper());
        accessor->Initialize();
        return registerAccessor(accessor);
    }
};

template <class Accessor>
class StoreApplication : public HbApplication
{
public:
    // The application observes its notifications: no delivery may reach it once its teardown begins here,
    // in the most-derived destructor (its type changes under a running delivery otherwise).
    ~StoreApplication() override { GetNotificationManager()->RemoveObserver(this); }
    StoreCore<Accessor>* Core() { return static_cast<StoreCore<Accessor>*>(GetBrowserCore()); }
    Accessor* Database() { return Core()->accessor; }

protected:
    HbCore* createBrowserCore() override { return new StoreCore<Accessor>; }
};

} // namespace gatest
