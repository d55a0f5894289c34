#pragma once

// The browser's application object and its browser core, whose database is the browser's accessor.

#include "HbApplication.h"
#include "HbCore.h"

class GaDatabaseAccessor;

class HbCoreForGallerio : public HbCore
{
public:
    ~HbCoreForGallerio() override;

protected:
    long initializeDatabase() override;
};

class GaApplication : public HbApplication
{
public:
    GaApplication();
    ~GaApplication() override;

    long LoadApplicationSettings(const XpStringT<char>&) override { return 0; }
    long StoreApplicationSettings(const XpStringT<char>&) override { return 0; }

    // Asserts that none is set and that the accessor is not null.
    void setGaDatabaseAccessor(GaDatabaseAccessor* accessor);
    // Asserts that one is set.
    GaDatabaseAccessor* GetGaDatabaseAccessor();

protected:
    HbCore* createBrowserCore() override;

private:
    GaDatabaseAccessor* m_accessor = nullptr; // the core's accessor table owns it
};

extern GaApplication* g_pGaApplication;

// Asserts when an application exists already; makes it, loads the browser's string table and starts its
// core.
void GaInitializeApplication();
// Asserts when there is none.
void GaUninitializeApplication();
// Asserts outside the span between the two.
GaApplication* GaGetApplication();
