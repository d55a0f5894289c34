#pragma once

// The export options under the save panel of Save As and Save To: file type, colour space, bit depth,
// JPEG quality, the image area and, for an export, the output size locked to the area's aspect. The
// choices persist in "ExportParameter.xml" in the program's preferences folder; the document reads them
// back through the accessors when it writes. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "HfExportParameters.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"
#include "plat/DialogControls.h"
#include "plat/NativeView.h"

class HfDocument;
class HmSettingsControl;

namespace plat
{
class SavePanel;
}

// The stored choices and, for an export, the wanted output size, which is never stored.
struct HmExportParameters : HfExportParameters
{
    bool m_useTargetSize = false;
    XpSizeTemplate<long> m_targetSize;
};

class SavePanelView
{
public:
    static constexpr const char* kParameterFileName = "ExportParameter.xml";
    // The save operations as the document numbers them.
    static constexpr int kSave = 0;
    static constexpr int kSaveAs = 1;
    static constexpr int kSaveTo = 2;

    // The accessory's view with its outlets, labelled; null when the builder fails.
    static std::unique_ptr<SavePanelView> initWithFrame(const plat::ViewRect& frame);
    ~SavePanelView();
    SavePanelView(const SavePanelView&) = delete;
    SavePanelView& operator=(const SavePanelView&) = delete;

    plat::NativeView& view() { return *m_view; }

    // Prepares the view for one run of `panel`; `colorSpace` is the image's original one.
    void _initialize(plat::SavePanel* panel, const XpSharedPtr<HfDocument>* document, int colorSpace,
                     int saveOpType);

    int _documentType() const;
    // 0 when no offered item is chosen: the document then keeps the image's colour space.
    int _colorSpace() const;
    int _quality() const;
    int _bitCount() const;
    int _storeImageArea() const;
    // The wanted output size for an export, else null.
    const XpSizeTemplate<long>* _targetSize() const;
    XpSizeTemplate<long> _targetSizeInit() const { return m_tgtSizeInit; }
    double _aspect() const { return m_aspect; }
    plat::SavePanel* _savePanel() const { return m_savePanel; }
    void _storeParameter();
    // The file the choices live in; empty without a preferences folder.
    static std::string parameterFilePath();

    void receivePopupType(void* sender);
    void receivePopupColorSpace(void* sender);
    void receivePopupQuality(void* sender);
    void receiveRadioBitCount(void* sender);
    void receivePopupStoreImageArea(void* sender);
    // `object`: the text field the notification is about.
    void controlTextDidChange(void* object);
    void controlTextDidEndEditing(void* object);
    void updateResultDimension(int area);
    void _updateControls();

    const HmExportParameters& parameters() const { return *m_pParams; }

    std::unique_ptr<HmSettingsControl> m_popupType;
    std::unique_ptr<HmSettingsControl> m_popupColorSpace;
    std::unique_ptr<HmSettingsControl> m_popupQuality;
    std::unique_ptr<plat::RadioMatrix> m_radioBitCount;
    std::unique_ptr<HmSettingsControl> m_popupStoreImageArea;
    std::unique_ptr<plat::TextField> m_editResultW;
    std::unique_ptr<plat::TextField> m_editResultH;
    std::unique_ptr<plat::Label> m_labelType;
    std::unique_ptr<plat::Label> m_labelQuality;
    std::unique_ptr<plat::Label> m_labelColorSpace;
    std::unique_ptr<plat::Label> m_labelStoreImageArea;
    std::unique_ptr<plat::Label> m_labelResultW;
    std::unique_ptr<plat::Label> m_labelResultH;
    std::unique_ptr<plat::Label> m_labelComment;

private:
    SavePanelView() = default;
    void awakeFromNib();
    // Reads the file; values outside the offered sets take the record's defaults.
    void loadParameters();

    std::unique_ptr<plat::NativeView> m_view;
    plat::SavePanel* m_savePanel = nullptr;
    XpSharedPtr<HfDocument> m_pDocument;
    std::unique_ptr<HmExportParameters> m_pParams = std::make_unique<HmExportParameters>();
    bool m_documentIsKxf = false;
    XpSizeTemplate<long> m_tgtSizeInit;
    double m_aspect = 1.0;
};

// The export's output size: one pass of the size rules for `aspect` (height / width), then both sides kept
// within 1 ... 10000.
XpSizeTemplate<long> HmClampTargetSize(XpSizeTemplate<long> size, double aspect);
