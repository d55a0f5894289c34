#pragma once

// The index print dialog: printer, paper and side, colour management, images across and down, the
// information lines under each image, a live preview of the first sheet, and the print job, whose
// pages are drawn on a worker of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GaNibKit.h"
#include "GaPrintSupport.h"
#include "HfNotification.h"
#include "IndexPrintDialogPreviewView.h"
#include "XpSharedPtr.h"
#include "plat/Printing.h"

class IndexPrintDialogController
{
public:
    // Null (after a trace) when the nib does not load.
    static std::shared_ptr<IndexPrintDialogController> _createWindow();
    ~IndexPrintDialogController();
    IndexPrintDialogController(const IndexPrintDialogController&) = delete;
    IndexPrintDialogController& operator=(const IndexPrintDialogController&) = delete;

    // The caller's items; the vector outlives the modal run.
    void _initialize(IndexPrintDialogPreviewView::ContentsVector* contents);
    void doModal();

    void onPageSetup();
    void onPrint();
    void onCancel();
    void onPaperOrientation();
    void onSelectPrinter();
    void onUseColorManagement();
    void onSelectIndexCountX();
    void onSelectIndexCountY();
    void onDisplayItemButton();
    void windowWillClose();

    // Whether every cell of every sheet can print; when not, the user is warned. Enables Print.
    bool CanPrint();
    void enablePrintButton(bool enable);
    void UpdateUI();
    bool PostNotification(const XpSharedPtr<HfNotification>& notification);
    void setSourceProfile(const void* profile);
    void initDialog();
    void initComboPrinter();
    void initAllPrinterSettings();
    void initPaperSize();
    void initPaperOrientation();

    std::unique_ptr<plat::Panel> m_dialog;
    std::unique_ptr<GaControlOutlet> m_comboPrinter;
    std::unique_ptr<plat::TextField> m_textPaperSize;
    std::unique_ptr<plat::RadioMatrix> m_radioPaperOrientation;
    std::unique_ptr<plat::RadioMatrix> m_radioPrintType; // in the class, never used
    std::unique_ptr<GaControlOutlet> m_checkUseColorManagement;
    std::unique_ptr<IndexPrintDialogPreviewView> m_viewPreview;
    std::unique_ptr<GaPreviewHost> m_viewPreviewHost; // the preview's view on the panel, "m_viewPreview"
    std::unique_ptr<GaControlOutlet> m_PopIndexCountX;
    std::unique_ptr<GaControlOutlet> m_PopIndexCountY;
    std::unique_ptr<GaControlOutlet> m_BtnDisplayItem;
    std::unique_ptr<GaControlOutlet> m_buttonPrint;
    std::unique_ptr<plat::TextField> m_text_Vertial;
    std::unique_ptr<plat::TextField> m_text_Line;
    std::unique_ptr<plat::Box> m_Box_IndexSetting;
    // The nib's buttons that have an action and no outlet (page setup, cancel).
    std::vector<std::unique_ptr<GaControlOutlet>> m_nibButtons;

    plat::PrintInfo* m_nsPrintInfo = nullptr;
    std::string m_nsPrinter;
    int32_t m_colorSpaceForPrint = 1;

private:
    IndexPrintDialogController();
    void awakeFromNib();
    void selectCount(GaControlOutlet& popUp, bool across);
};
