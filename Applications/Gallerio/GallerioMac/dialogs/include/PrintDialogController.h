#pragma once

// The print dialog: one image of a document on one page, fitted or filling the printable area, with the
// printer, paper, side and colour management; a live preview of the page; the print job on main.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GaDialogAdapters.h"
#include "GaNibKit.h"
#include "GaPrintSupport.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "plat/Printing.h"

class HfDocument;
class HfViewPrintPreview;

// The preview on screen and the view the print operation draws. Rectangles are y-up points.
class PrintDialogPreviewView : public plat::PrintableView
{
public:
    void setView(HfViewPrintPreview* view) { m_pViewPrintPreview = view; }
    void setCurrentPrintInfo(const plat::PrintInfo* info) { m_pCurrentPrintInfo = info; }
    void setPrintType(bool inscribe) { m_bInscribe = inscribe; }
    bool printType() const { return m_bInscribe; }

    void drawRect(const plat::PrintRect& rect);
    void drawBackground(const plat::PrintRect& rect);
    plat::PrintRect drawPaper(const plat::PrintRect& rect);
    void drawImage(const plat::PrintRect& rect, bool toScreen);

    // Where the image goes inside `rect` for a valid rectangle of `valid`: fitted (fit) or covering (fill)
    // and centred; a dimension within 2 points of the rectangle's keeps the rectangle's value.
    static plat::PrintRect Destination(const plat::PrintRect& rect, const XpRectTemplate<long>& valid, bool fit);

    bool knowsPageRange(long& first, long& count);
    plat::PrintRect rectForPage(long page);
    std::pair<double, double> locationOfPrintRect(const plat::PrintRect& rect) const;
    std::string printJobTitle() const;

    bool KnowsPageRange(long& first, long& count) override { return knowsPageRange(first, count); }
    plat::PrintRect RectForPage(long page) override { return rectForPage(page); }
    void DrawRect(const plat::PrintRect& rect) override { drawRect(rect); }
    std::string PrintJobTitle() override { return printJobTitle(); }

private:
    bool m_bInscribe = false;
    const plat::PrintInfo* m_pCurrentPrintInfo = nullptr;
    HfViewPrintPreview* m_pViewPrintPreview = nullptr;
};

class PrintDialogController : public std::enable_shared_from_this<PrintDialogController>, public GaUIAdapterTarget
{
public:
    // Null (after a trace) when the nib does not load.
    static std::shared_ptr<PrintDialogController> _createWindow();
    // Hands the print-preview view to deferred deletion.
    ~PrintDialogController();
    PrintDialogController(const PrintDialogController&) = delete;
    PrintDialogController& operator=(const PrintDialogController&) = delete;

    // _initialize:Version:
    void _initialize(const XpSharedPtr<HfDocument>& document, long versionIndex);
    // _initialize: (the converter's): no version index, the document's current development is printed.
    void _initialize(const XpSharedPtr<HfDocument>& document);
    void doModal();

    void onPageSetup();
    void onPrint();
    void onCancel();
    void onPaperOrientation();
    void onPrintType();
    void onSelectPrinter();
    void onUseColorManagement();
    void windowWillClose();

    // The print-preview view's adapters; any thread.
    bool PostNotification(const XpSharedPtr<HfNotification>& notification) override;
    void UpdateUI() override;

    void initDialog();
    void initComboPrinter();
    void initAllPrinterSettings();
    void initPaperSize();
    void initPaperOrientation();
    void initPrintType();
    // Waits for the print images behind the progress dialog: false when aborted or ended by an error.
    bool showProgress();

    std::unique_ptr<plat::Panel> m_dialog;
    std::unique_ptr<GaControlOutlet> m_comboPrinter;
    std::unique_ptr<plat::TextField> m_textPaperSize;
    std::unique_ptr<plat::RadioMatrix> m_radioPaperOrientation;
    std::unique_ptr<plat::RadioMatrix> m_radioPrintType;
    std::unique_ptr<GaControlOutlet> m_checkUseColorManagement;
    std::unique_ptr<PrintDialogPreviewView> m_viewPreview;
    std::unique_ptr<GaPreviewHost> m_viewPreviewHost; // the preview's view on the panel, "m_viewPreview"
    // The nib's buttons that have an action and no outlet (page setup, cancel, print).
    std::vector<std::unique_ptr<GaControlOutlet>> m_nibButtons;

    HfViewPrintPreview* m_pViewPrintPreview = nullptr;
    plat::PrintInfo* m_nsPrintInfo = nullptr;
    std::string m_nsPrinter;
    int32_t m_colorSpaceForPrint = 1;

private:
    PrintDialogController();
    void awakeFromNib();
    // The set-up both forms share; the version index only when one is given.
    void initialize(const XpSharedPtr<HfDocument>& document, const long* versionIndex);
    void markPreview();

    std::atomic<bool> m_redrawPosted{false};
};
