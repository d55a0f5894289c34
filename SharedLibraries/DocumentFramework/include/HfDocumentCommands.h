#pragma once

#include "HfCommand.h"
#include "HfDocumentController.h"
#include "HfTypes.h"
#include "XpSharedPtr.h"

class HfDevelopmentParameters;

// Codes of the development commands; each names the setting that changed.
enum : hfNotificationCode
{
    hfCommandIdWhiteBalance = 10006,
    hfCommandIdWhiteBalanceFine = 10007,
    hfCommandIdColorRendering = 10008,
    hfCommandIdSaturation = 10009,
    hfCommandIdContrast = 10010,
    hfCommandIdExposure = 10011,
    hfCommandIdSharpnessAmount = 10012,
    hfCommandIdSharpnessOvershoot = 10013,
    hfCommandIdSharpnessUndershoot = 10014,
    hfCommandIdSharpnessThreshold = 10015,
    hfCommandIdNoiseReductionAmount = 10016,
    hfCommandIdNoiseReductionEdge = 10017,
    hfCommandIdHue = 10018,
    hfCommandIdWhiteBalancePicked = 10019,
    hfCommandIdDualPreviewSync = 10020,
    hfCommandIdToneCurves = 10021,
    hfCommandIdWholeSettings = 10023,
    hfCommandIdDynamicRangeHighlight = 10031,
    hfCommandIdDynamicRangeShadowDetail = 10032,
    hfCommandIdChromaNoiseReduction = 10033,
    hfCommandIdHighlightColorMode = 10034,
    hfCommandIdDynamicRangeShadow = 10035,
    hfCommandIdDynamicRangeMode = 10037,
    hfCommandIdNoiseReductionSwitch = 10038,
    hfCommandIdShading = 10042,
};

// A change of the main image's development settings: keeps the settings before and after and applies
// either through the controller's Develop, which also stamps the edited version.
class HfCommandDevelopment : public HfCommand
{
public:
    // The before-copy is image 0's settings now, whatever image `parameters` came from.
    HfCommandDevelopment(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                         const HfDevelopmentParameters& parameters);
    ~HfCommandDevelopment() override;
    HfCommandDevelopment(const HfCommandDevelopment&) = delete;
    HfCommandDevelopment& operator=(const HfCommandDevelopment&) = delete;

    hfNotificationCode GetId() const override { return m_code; }
    // The result of Develop; 0x8000 when the copy needed is missing. The dual-preview synchronisation
    // has already applied the settings: its Execute only tells the views (20010, flags 0).
    long Execute() override;
    long Undo() override;
    long Redo() override;
    // 0x8000 when the codes differ or `later` is no development command; else the later settings and
    // flags are taken over and the before-copy stays.
    long MergeCommand(XpSharedPtr<HfCommand> later) override;

    hfDevelopmentEffectFlags GetEffectFlags() const { return m_effectFlags; }
    // How much a change of `code` converts again.
    static hfDevelopmentEffectFlags EffectFlagsOf(hfNotificationCode code);

private:
    long develop(const HfDevelopmentParameters* parameters);

    hfNotificationCode m_code;
    HfDevelopmentParameters* m_before = nullptr;
    HfDevelopmentParameters* m_after = nullptr;
    hfDevelopmentEffectFlags m_effectFlags = 7;
};
