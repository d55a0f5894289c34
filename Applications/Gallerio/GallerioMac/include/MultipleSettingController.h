#pragma once

// The browser's preferences: the folder and maximum size of the disk cache of previews, and what the
// browser opens at start-up. The cache values go through GaCacheFileSetting, the start-up choice is
// "StartUpOpenCollection" of the registry section "Settings".

#include <cstdint>
#include <memory>
#include <vector>

#include "GaNibKit.h"
#include "XpString.h"

class MultipleSettingController : public std::enable_shared_from_this<MultipleSettingController>
{
public:
    // Nothing when the dialog cannot be built. Main thread.
    static std::shared_ptr<MultipleSettingController> _createWindow();
    ~MultipleSettingController();
    MultipleSettingController(const MultipleSettingController&) = delete;
    MultipleSettingController& operator=(const MultipleSettingController&) = delete;

    // Runs the panel modally: 1 after OK, 0 after Cancel or a close.
    long doModal();

    void onOK();
    void onCancel();
    void onRefer();
    void onReset();
    void windowWillClose();

    void localizeCtrls();
    void initialTemporaryFileTab();
    void initialCollectionTab();
    void onOKTemporaryFileTab();
    void onOKCollectionTab();
    static XpStringT<char> convertPopUpBtnTitle(unsigned long bytes);
    bool isChangeValue(const XpStringT<char>& folder, unsigned long size);

    static constexpr const char* kStartUpOpenCollection = "StartUpOpenCollection";

    std::unique_ptr<plat::Panel> m_dialog;
    std::unique_ptr<plat::TabView> m_TabView;
    std::unique_ptr<GaControlOutlet> m_BtnOK;
    std::unique_ptr<GaControlOutlet> m_BtnCancel;
    std::unique_ptr<plat::TextField> m_Text_Createing_TemporaryFile;
    std::unique_ptr<GaControlOutlet> m_Btn_Refer;
    std::unique_ptr<GaControlOutlet> m_Btn_Reset;
    std::unique_ptr<GaControlOutlet> m_Popup_Size_List;
    std::unique_ptr<plat::Label> m_static_Size_List;
    std::unique_ptr<plat::Label> m_static_Creating_TemporaryFile;
    std::unique_ptr<plat::TextField> m_static_Note;
    std::unique_ptr<plat::TextField> m_static_TemporaryInfo;
    std::unique_ptr<std::vector<std::uint32_t>> m_nSizeList;
    std::unique_ptr<GaControlOutlet> m_Btn_OpenLatest;
    std::unique_ptr<GaControlOutlet> m_Btn_OpenEmpty;
    std::unique_ptr<plat::TextField> m_static_CollectonInfo;

private:
    MultipleSettingController();
    long m_endCode = 0;
};
