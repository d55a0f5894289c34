#pragma once

// What the document asks of its main window's controller: set-up over the document's framework
// document, a new document after a read, the save panel's accessory view, the tab strip and the window.
// The controller itself comes from the program's factory, so the document never names its class.

#include <functional>
#include <memory>

#include "XpSharedPtr.h"

class HfDocument;
class HmDocument;
class HmTabView;

namespace plat
{
class NativeView;
class Window;
} // namespace plat

class HmDocumentWindowController
{
public:
    virtual ~HmDocumentWindowController() = default;

    // Once, after the window was built; `document` is the document's own pointer, which outlives the
    // controller.
    virtual void _initialize(const XpSharedPtr<HfDocument>* document) = 0;
    // Another framework document (or none) is shown now.
    virtual void reInitialize(XpSharedPtr<HfDocument> document) = 0;
    virtual plat::NativeView* _saveAccessoryView() { return nullptr; }
    // Null while the window has no strip.
    virtual HmTabView* _getTabView() = 0;
    virtual plat::Window* window() { return nullptr; }
    // A file is about to be read for the window to show.
    virtual void willReadDocument() {}
};

// Makes the main window's controller for the document; null (or no factory) leaves the document without
// one. Main thread.
using HmDocumentWindowControllerFactory =
    std::function<std::unique_ptr<HmDocumentWindowController>(HmDocument&)>;
void HmSetDocumentWindowControllerFactory(HmDocumentWindowControllerFactory factory);
