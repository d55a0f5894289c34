#pragma once

// The output settings of one file type of the batch dialog: bit depth, colour space and quality, edited
// on the window's own copy of the export record. The labels and pop-ups fit the localised texts.

#include <memory>

#include "GaNibKit.h"
#include "HfExportParameters.h"

class GfTextManager;

class BatchDetailWindow
{
public:
    // Nothing when the window cannot be built. `texts` measures the labels (the UI framework's manager).
    static std::unique_ptr<BatchDetailWindow> Create(GfTextManager& texts);
    ~BatchDetailWindow();

    void _initialize(const HfExportParameters* params);
    long bitCount() const { return m_pParams->GetBitCount(); }
    hfColorSpace colorSpaceAsEnum() const { return m_pParams->GetColorSpace(); }
    hfQuality quality() const { return m_pParams->GetQuality(); }
    void _receiveOk();
    // Ends the modal run (1 after OK, else 0) and orders the window out; the window serves again.
    void close();
    void becomeKeyWindow() {} // the builder gives the window its floating level
    void dialogResize();

    std::unique_ptr<GaControlOutlet> m_popupColorSpace, m_popupQuality;
    std::unique_ptr<plat::RadioMatrix> m_radioBitCount;
    std::unique_ptr<plat::Label> m_TextBit, m_TextColor, m_TextQuality;
    std::unique_ptr<GaControlOutlet> m_buttonOk, m_buttonCancel;
    bool m_receiveOk = false;
    std::unique_ptr<HfExportParameters> m_pParams;
    std::unique_ptr<plat::Panel> m_window;

private:
    explicit BatchDetailWindow(GfTextManager& texts);
    GfTextManager& m_texts;
    bool m_popupsAutoresize = true;
};
