// The document's edit actions: undo and redo, one step or several from a history pop-up, quarter turns
// and trimming to the selection. Each asks the application to revalidate the command controls after.

#include <algorithm>
#include <cmath>
#include <string>

#include "HfApplication.h"
#include "HfCommand.h"
#include "HfConverterCommands.h"
#include "HfDocument.h"
#include "HfDocumentController.h"
#include "HfImage.h"
#include "HmActionRouter.h"
#include "HmDocument.h"
#include "plat/Menu.h"

namespace
{

// The pop-ups list at most this many of the newest entries.
constexpr long kHistoryEntries = 10;
// The pop-up opens this far left of the sender's frame origin.
constexpr double kPopUpOffset = 46.0;

// A wrapper of an adjustment whose command is gone has nothing to show or to undo by name.
bool WrapsNothing(const HfCommand& command)
{
    if (command.GetId() != hfCommandIdUnfinished)
        return false;
    const auto* wrapper = dynamic_cast<const HfCommandUnfinished*>(&command);
    return wrapper == nullptr || !wrapper->GetCommand();
}

} // namespace

std::string HmDocument::commandTitle(const XpSharedPtr<HfCommand>& command)
{
    if (!command)
        return {};
    hfNotificationCode code = command->GetId();
    // An adjustment in progress goes by the name of what it adjusts.
    if (code == hfCommandIdUnfinished)
    {
        const auto* wrapper = dynamic_cast<const HfCommandUnfinished*>(command.get());
        const XpSharedPtr<HfCommand> wrapped =
            wrapper != nullptr ? wrapper->GetCommand() : XpSharedPtr<HfCommand>();
        if (!wrapped)
            return {};
        code = wrapped->GetId();
    }
    const std::string key = std::to_string(static_cast<long>(code) - 10000);
    const XpStringT<char> text = HfFindString("Commands", key.c_str());
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

void HmDocument::checkCommandUI()
{
    if (HmApplicationServices* application = HmGetApplicationServices())
        application->_checkCommandUI(this);
}

// Undo and redo -------------------------------------------------------------------------------------------

void HmDocument::receiveEditUndo(void*)
{
    if (m_pDocument)
    {
        m_pDocument->m_bUpdateNrOption = 1;
        HfGetDocumentController()->Undo(m_pDocument);
    }
    checkCommandUI();
}

void HmDocument::receiveEditRedo(void*)
{
    if (m_pDocument)
    {
        m_pDocument->m_bUpdateNrOption = 1;
        HfGetDocumentController()->Redo(m_pDocument);
    }
    checkCommandUI();
}

void HmDocument::_executeMultiUndo(long steps)
{
    if (steps > 0 && m_pDocument)
    {
        m_pDocument->m_bUpdateNrOption = 1;
        HfGetDocumentController()->MultiUndo(m_pDocument, steps);
    }
    checkCommandUI();
}

void HmDocument::_executeMultiRedo(long steps)
{
    if (steps > 0 && m_pDocument)
    {
        m_pDocument->m_bUpdateNrOption = 1;
        HfGetDocumentController()->MultiRedo(m_pDocument, steps);
    }
    checkCommandUI();
}

// The history pop-ups -------------------------------------------------------------------------------------

void HmDocument::receiveEditMultiUndo(const HmSender& sender)
{
    popUpHistory(sender, false);
}

void HmDocument::receiveEditMultiRedo(const HmSender& sender)
{
    popUpHistory(sender, true);
}

void HmDocument::popUpHistory(const HmSender& sender, bool redo)
{
    // Held for the whole run: a chosen entry may undo while the menu is still being taken down.
    const XpSharedPtr<HfDocument> document = m_pDocument;
    if (!document)
        return;
    HfCommandHistory* history = document->GetCommandHistory();
    const long count =
        std::min(redo ? history->GetRedoCommandCount() : history->GetUndoCommandCount(), kHistoryEntries);
    if (count <= 0)
        return;

    plat::Menu menu = plat::Menu::Create("");
    plat::MenuTarget target(
        [this, redo](long steps)
        {
            if (redo)
                _executeMultiRedo(steps);
            else
                _executeMultiUndo(steps);
        });
    for (long i = 0; i < count; ++i)
    {
        const XpSharedPtr<HfCommand> command =
            redo ? history->GetRedoCommandByIndex(i) : history->GetUndoCommandByIndex(i);
        if (!command || WrapsNothing(*command))
            continue;
        // The tag is the number of steps back to this entry, whatever entries were left out before it.
        plat::MenuItem item = menu.InsertItem(menu.ItemCount(), commandTitle(command), i + 1);
        item.SetKeyEquivalent("");
        target.Bind(item);
    }
    // The sender's frame is already in screen terms.
    plat::PopUpContextMenu(
        menu, plat::ViewPoint{std::lround(sender.frameX - kPopUpOffset), std::lround(sender.frameY)});
    menu.Destroy();
}

// Turns and trimming --------------------------------------------------------------------------------------

void HmDocument::receiveEditRotateLeft(void*)
{
    if (m_pDocument)
        HfExecuteCommand(XpSharedPtr<HfCommand>(new HfCommandRotateLeft90(m_pDocument)));
    checkCommandUI();
}

void HmDocument::receiveEditRotateRight(void*)
{
    if (m_pDocument)
        HfExecuteCommand(XpSharedPtr<HfCommand>(new HfCommandRotateRight90(m_pDocument)));
    checkCommandUI();
}

void HmDocument::receiveEditTrimSelection(void*)
{
    if (!m_pDocument)
        return;
    const HfImageSelection* selection = m_pDocument->GetImageSelection();
    // A selection in the second pane is no area of the main image.
    if (!selection->IsSelected(hfImageTypeMain))
        return;
    const XpRectTemplate<long> area = selection->GetSelection();
    HfExecuteCommand(XpSharedPtr<HfCommand>(new HfCommandTrimming(m_pDocument, area)));
    checkCommandUI();
}
