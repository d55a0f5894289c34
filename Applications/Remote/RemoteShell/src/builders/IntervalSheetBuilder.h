#pragma once

// What the interval sheet's builder makes: the panel and every control of it, owned here; the
// controller's outlets point into them. The frames of the two layouts come from one table.

#include <memory>
#include <vector>

#include "MainWindowBuilder.h"
#include "SettingsController.h"
#include "plat/Panel.h"

struct RcIntervalSheetParts
{
    ~RcIntervalSheetParts();

    std::unique_ptr<plat::Panel> panel;
    std::vector<std::unique_ptr<RcTextField>> fields;
    std::vector<std::unique_ptr<plat::DialogControl>> controls;
    std::vector<RcMainWindowParts::Native> natives;
};

void BuildIntervalSheet(SettingsController& c, std::unique_ptr<RcIntervalSheetParts>& partsOut);
