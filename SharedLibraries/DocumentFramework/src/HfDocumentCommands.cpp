/*
 * Carries one change of development settings as an undoable step on a document's main image. The
 * constructor keeps clones of the image's present settings and of the wanted ones; Execute and
 * Redo develop the wanted ones, Undo the earlier ones, through the controller's Develop with
 * effect flags derived from the code. Merging a later command of the same code swaps in its wanted
 * settings, so a run of small steps is undone as one.
 */
#include "HfDocumentCommands.h"

#include "HfApplication.h"
#include "HfDevelopmentParameters.h"
#include "HfDocument.h"
#include "HfImage.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "HfProgramKind.h"
#include "HfViewSettings.h"

namespace
{

constexpr long kNotDone = 0x8000;

} // namespace

HfCommandDevelopment::HfCommandDevelopment(XpSharedPtr<HfDocument> document, hfNotificationCode code,
                                           const HfDevelopmentParameters& parameters)
    : HfCommand(document), m_code(code), m_after(parameters.Clone()), m_effectFlags(EffectFlagsOf(code))
{
    // The command must be built before the new settings reach the image, or Undo would bring back
    // the new ones.
    if (HfImage* image = document ? document->GetImage(hfImageTypeMain) : nullptr)
        m_before = image->GetDevelopmentParameters().Clone();
}

HfCommandDevelopment::~HfCommandDevelopment()
{
    delete m_before;
    delete m_after;
}

hfDevelopmentEffectFlags HfCommandDevelopment::EffectFlagsOf(hfNotificationCode code)
{
    if ((code >= hfCommandIdSharpnessAmount && code <= hfCommandIdNoiseReductionEdge) ||
        code == hfCommandIdChromaNoiseReduction || code == hfCommandIdNoiseReductionSwitch)
        return 3;
    if (code == hfCommandIdToneCurves || (code >= hfCommandIdShading && code <= 10044))
        return 2;
    return 7;
}

long HfCommandDevelopment::Execute()
{
    if (!m_after)
        return kNotDone;
    // This code only asks for another development, with effect flags 0; m_after is not developed
    // here.
    if (m_code == hfCommandIdDualPreviewSync)
    {
        HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            GetDocument(), hfNotifyDevelopAgain,
            XpSharedPtr<HfObject>(new HfData<hfDevelopmentEffectFlags>(0)), false, true)));
        return 0;
    }
    // A settings change ends a colour pick-up, except the pick-up's own white balance.
    if (HfGetProgramKind() == HfProgramKind::Converter && m_code != hfCommandIdWhiteBalancePicked && GetDocument())
    {
        GetDocument()->GetViewSettings()->SetPickUpColorMode(hfPickUpColorModeNone);
        HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
            GetDocument(), hfNotifyOperationModeChanged, XpSharedPtr<HfObject>(), false, true)));
    }
    return develop(m_after);
}

long HfCommandDevelopment::Redo()
{
    return m_after ? develop(m_after) : kNotDone;
}

long HfCommandDevelopment::Undo()
{
    return m_before ? develop(m_before) : kNotDone;
}

long HfCommandDevelopment::MergeCommand(XpSharedPtr<HfCommand> later)
{
    const XpSharedPtr<HfCommandDevelopment> other = xpshared_dynamic_cast<HfCommandDevelopment>(later);
    if (!other || other->GetId() != m_code)
        return kNotDone;
    // m_before stays as it is: a change from 10 to 20 merged with one from 20 to 30 undoes to 10.
    // The clone is needed because each command deletes its own settings.
    delete m_after;
    m_after = other->m_after ? other->m_after->Clone() : nullptr;
    m_effectFlags = other->m_effectFlags;
    return 0;
}

long HfCommandDevelopment::develop(const HfDevelopmentParameters* parameters)
{
    HfDocumentController* controller = HfGetDocumentController();
    if (!controller)
        return kNotDone;
    return controller->Develop(GetDocument(), hfImageTypeMain, *parameters, m_effectFlags, true);
}
