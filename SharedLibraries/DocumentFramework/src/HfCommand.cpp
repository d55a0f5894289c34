/*
 * Runs editing commands on a document and keeps what is needed to undo and redo them. The
 * processor lets a command do its work first and changes the document's history only when that
 * returned 0, then posts a notification. The history is two stacks, each with its next candidate
 * at the back, and a save point, which is the undo depth at the last save; one lock guards all
 * three. An unfinished command is wrapped, so that later unfinished ones can be merged into it
 * until the wrapper is stripped or removed. The converter differs in how a command finds its
 * document, what counts as dirty and what follows an undo.
 */
#include "HfCommand.h"

#include "HfApplication.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfProgramKind.h"
#include "HfNotification.h"
#include "HfNotificationCodes.h"
#include "XpErrors.h"

// ---- HfCommand --------------------------------------------------------------------------------------

namespace
{

bool isConverter()
{
    return HfGetProgramKind() == HfProgramKind::Converter;
}

} // namespace

HfCommand::HfCommand(XpSharedPtr<HfDocument> document) : m_editingVersion(0)
{
    // The version is fixed when the command is built, not when it runs; IsDirtyVersion later
    // compares against this value. Without a document it stays 0.
    if (document)
        m_editingVersion = document->GetVersionManager()->GetEditingVersionID();
    // A strong document would keep the summary, whose history keeps this command, alive for ever.
    if (isConverter() && document && document->HasTabSummary())
        m_summary = XpWeakPtr<HfDocSummary>(document->GetDocSummary());
    else
        m_document = document;
}

XpSharedPtr<HfDocument> HfCommand::GetDocument() const
{
    // Commands that hold their document directly answer with it whatever document is active.
    if (m_document)
        return m_document;
    // A command that holds only a summary has a document just while the active document has that
    // same summary. With another document active, or the summary gone, the answer is null and the
    // processor refuses the command with xperrGeneric.
    const XpSharedPtr<HfDocSummary> summary = m_summary.lock();
    HfDocumentManager* manager = summary ? HfGetDocumentManager() : nullptr;
    XpSharedPtr<HfDocument> current = manager != nullptr ? manager->GetActiveDocument() : XpSharedPtr<HfDocument>();
    return current && current->GetDocSummary() == summary ? current : XpSharedPtr<HfDocument>();
}

HfCommand::~HfCommand() = default;

void HfCommand::ResetPickUpColorMode()
{
    const XpSharedPtr<HfDocument> document = GetDocument();
    if (!document)
        return;
    document->GetViewSettings()->SetPickUpColorMode(hfPickUpColorModeNone);
    HfPostNotify(XpSharedPtr<HfNotification>(
        new HfNotificationInternal(document, hfNotifyOperationModeChanged, XpSharedPtr<HfObject>(), false, true)));
}

// ---- HfCommandUnfinished ----------------------------------------------------------------------------

HfCommandUnfinished::HfCommandUnfinished(XpSharedPtr<HfCommand> command)
    : HfCommand(command ? command->GetDocument() : XpSharedPtr<HfDocument>()), m_command(command)
{
}

// A wrapper around nothing fails here, in Undo and in Execute alike, so the processor stops before
// it changes the history.
long HfCommandUnfinished::Redo()
{
    return m_command ? m_command->Redo() : xperrGeneric;
}

long HfCommandUnfinished::Undo()
{
    return m_command ? m_command->Undo() : xperrGeneric;
}

long HfCommandUnfinished::Execute()
{
    return m_command ? m_command->Execute() : xperrGeneric;
}

// Merges what the two wrappers hold, so the inner command is given another inner command and never
// a wrapper. ExecuteCommand reads 0 as "absorbed" and any other result as "keep both".
long HfCommandUnfinished::MergeCommand(XpSharedPtr<HfCommand> later)
{
    if (!m_command || !later || later->GetId() != hfCommandIdUnfinished)
        return xperrGeneric;
    // The id alone doesn't prove the type, so the cast has to succeed before the inner command is
    // taken out.
    const XpSharedPtr<HfCommandUnfinished> wrapper = xpshared_dynamic_cast<HfCommandUnfinished>(later);
    if (!wrapper)
        return xperrGeneric;
    return m_command->MergeCommand(wrapper->GetCommand());
}

// ---- HfCommandHistory -------------------------------------------------------------------------------

HfCommandHistory::HfCommandHistory() : m_savePoint(0) {}

HfCommandHistory::~HfCommandHistory() = default;

// The save point has to be checked before the push. Saved at depth 3 and undone to depth 1, two
// new commands would bring the depth back to 3 and pass for the saved state, though the commands
// are different ones.
void HfCommandHistory::AddCommand(XpSharedPtr<HfCommand> command)
{
    XpSingleLock lock(&m_lock);
    // Undone past the saved state: the redo entries that led back to it are about to go.
    if (m_savePoint != kLostSavePoint && m_savePoint > m_undoStack.size())
        m_savePoint = kLostSavePoint;
    m_redoStack.clear();
    m_undoStack.push_back(command);
}

// The save point stays where it is, since it counts undo entries: saved at depth 2 with one
// command more, an undo returns the depth to 2, and outside the converter the history is clean
// again.
void HfCommandHistory::MoveLastUndoCommandToRedoStack()
{
    XpSingleLock lock(&m_lock);
    if (m_undoStack.empty())
        return;
    m_redoStack.push_back(m_undoStack.back());
    m_undoStack.pop_back();
}

void HfCommandHistory::MoveLastRedoCommandToUndoStack()
{
    XpSingleLock lock(&m_lock);
    if (m_redoStack.empty())
        return;
    m_undoStack.push_back(m_redoStack.back());
    m_redoStack.pop_back();
}

XpSharedPtr<HfCommand> HfCommandHistory::GetLastUndoCommand()
{
    XpSingleLock lock(&m_lock);
    return m_undoStack.empty() ? XpSharedPtr<HfCommand>() : m_undoStack.back();
}

XpSharedPtr<HfCommand> HfCommandHistory::GetLastRedoCommand()
{
    XpSingleLock lock(&m_lock);
    return m_redoStack.empty() ? XpSharedPtr<HfCommand>() : m_redoStack.back();
}

bool HfCommandHistory::CanUndo() const
{
    XpSingleLock lock(&m_lock);
    return !m_undoStack.empty();
}

bool HfCommandHistory::CanRedo() const
{
    XpSingleLock lock(&m_lock);
    return !m_redoStack.empty();
}

long HfCommandHistory::GetUndoCommandCount() const
{
    XpSingleLock lock(&m_lock);
    return static_cast<long>(m_undoStack.size());
}

long HfCommandHistory::GetRedoCommandCount() const
{
    XpSingleLock lock(&m_lock);
    return static_cast<long>(m_redoStack.size());
}

long HfCommandHistory::GetTotalCommandCount() const
{
    XpSingleLock lock(&m_lock);
    return static_cast<long>(m_undoStack.size() + m_redoStack.size());
}

// Index 0 is the newest command: with three entries it gives element 2, and index 2 gives the
// oldest, element 0. An index out of range gives null.
XpSharedPtr<HfCommand> HfCommandHistory::GetUndoCommandByIndex(long index) const
{
    XpSingleLock lock(&m_lock);
    const long count = static_cast<long>(m_undoStack.size());
    if (index < 0 || index >= count)
        return XpSharedPtr<HfCommand>();
    return m_undoStack[static_cast<size_t>(count - 1 - index)];
}

// Index 0 is the command the next redo would take, and higher indexes lie further ahead.
XpSharedPtr<HfCommand> HfCommandHistory::GetRedoCommandByIndex(long index) const
{
    XpSingleLock lock(&m_lock);
    const long count = static_cast<long>(m_redoStack.size());
    if (index < 0 || index >= count)
        return XpSharedPtr<HfCommand>();
    return m_redoStack[static_cast<size_t>(count - 1 - index)];
}

// Numbers both stacks as one timeline, oldest first. With A and B done, and C and D undone, the
// redo stack holds D, C; index 2 gives element 4 - 2 - 1 = 1, which is C, and index 3 gives
// element 0, which is D.
XpSharedPtr<HfCommand> HfCommandHistory::GetCommandByIndex(long index) const
{
    XpSingleLock lock(&m_lock);
    const long undoCount = static_cast<long>(m_undoStack.size());
    const long total = undoCount + static_cast<long>(m_redoStack.size());
    if (index < 0 || index >= total)
        return XpSharedPtr<HfCommand>();
    if (index < undoCount)
        return m_undoStack[static_cast<size_t>(index)];
    // The redo stack's back is the next to redo, so time runs from its back to its front.
    return m_redoStack[static_cast<size_t>(total - index - 1)];
}

unsigned long HfCommandHistory::GetSavePoint() const
{
    XpSingleLock lock(&m_lock);
    return m_savePoint;
}

// Marks the present depth as saved. Only the comparison used outside the converter reads this
// mark.
void HfCommandHistory::ClearDirty()
{
    XpSingleLock lock(&m_lock);
    m_savePoint = m_undoStack.size();
}

// Takes no lock itself; the caller must hold m_lock, as IsDirty and IsDirtyVersion do.
bool HfCommandHistory::isDirty() const
{
    // Outside the converter, either direction away from the save point is dirty: saved at depth 3,
    // both depth 2 and depth 4 count.
    if (!isConverter())
        return m_undoStack.size() != m_savePoint;
    // The converter ignores the save point: it is dirty as long as one done command is something
    // other than a version edit, and clean again once all such commands are undone.
    for (const XpSharedPtr<HfCommand>& command : m_undoStack)
    {
        if (command && command->GetId() != hfCommandIdVersionEdit)
            return true;
    }
    return false;
}

bool HfCommandHistory::IsDirty() const
{
    XpSingleLock lock(&m_lock);
    return isDirty();
}

// The history as a whole must be dirty first. Then one done command built under this version is
// enough, and the whole undo stack is searched, entries from before the save point included.
bool HfCommandHistory::IsDirtyVersion(unsigned long versionID) const
{
    XpSingleLock lock(&m_lock);
    if (!isDirty())
        return false;
    for (const XpSharedPtr<HfCommand>& command : m_undoStack)
    {
        if (command && command->GetEditingVersion() == versionID)
            return true;
    }
    return false;
}

void HfCommandHistory::ClearAllCommands()
{
    XpSingleLock lock(&m_lock);
    m_undoStack.clear();
    m_redoStack.clear();
    m_savePoint = kLostSavePoint;
}

// Swaps the wrapper on top for the command inside it, at the same place. The depth doesn't change,
// so the save point keeps its meaning.
void HfCommandHistory::StripUnfinishedCommand()
{
    XpSingleLock lock(&m_lock);
    if (m_undoStack.empty() || !m_undoStack.back() || m_undoStack.back()->GetId() != hfCommandIdUnfinished)
        return;
    const XpSharedPtr<HfCommandUnfinished> wrapper = xpshared_dynamic_cast<HfCommandUnfinished>(m_undoStack.back());
    if (!wrapper)
        return;
    m_undoStack.back() = wrapper->GetCommand();
}

// Drops the top entry only when it is a wrapper whose inner command has the given id. Undo is not
// called and nothing goes to the redo stack, so the command's effect on the document stays.
void HfCommandHistory::RemoveLastUnfinishedCommand(hfNotificationCode code)
{
    XpSingleLock lock(&m_lock);
    if (m_undoStack.empty() || !m_undoStack.back() || m_undoStack.back()->GetId() != hfCommandIdUnfinished)
        return;
    const XpSharedPtr<HfCommandUnfinished> wrapper = xpshared_dynamic_cast<HfCommandUnfinished>(m_undoStack.back());
    if (!wrapper || !wrapper->GetCommand() || wrapper->GetCommand()->GetId() != code)
        return;
    m_undoStack.pop_back();
}

// ---- HfCommandProcessor -----------------------------------------------------------------------------

long HfCommandProcessor::ExecuteCommand(XpSharedPtr<HfCommand> command)
{
    if (!command || !command->GetDocument())
        return xperrGeneric;
    // Runs before the history is touched, so a failing command leaves no entry and sends no
    // notification.
    const long result = command->Execute();
    if (result != 0)
        return result;
    HfCommandHistory* history = command->GetDocument()->GetCommandHistory();
    const XpSharedPtr<HfCommand> last = history->GetLastUndoCommand();
    bool merged = false;
    // Only two unfinished commands in a row are merged. If the merge is refused, the new one is
    // recorded as an entry of its own.
    if (last && last->GetId() == hfCommandIdUnfinished && command->GetId() == hfCommandIdUnfinished)
        merged = last->MergeCommand(command) == 0;
    // A merged command already lives in the entry on top, and adding it would make one edit need
    // two undos. The converter records every other command; elsewhere hfCommandIdNotRecorded keeps
    // one out, though it has run.
    if (!merged && (isConverter() || command->GetId() != hfCommandIdNotRecorded))
        history->AddCommand(command);
    if (!isConverter())
        postProcess(command);
    notifyHistoryChanged(command);
    return 0;
}

long HfCommandProcessor::UndoCommand(XpSharedPtr<HfCommand> command)
{
    if (!command || !command->GetDocument())
        return xperrGeneric;
    const long result = command->Undo();
    if (result != 0)
        return result;
    // Asked again after the undo, because a command that holds only a summary resolves through the
    // active document, and the answer may have changed.
    const XpSharedPtr<HfDocument> document = command->GetDocument();
    if (!document)
        return xperrGeneric;
    // Moves whatever is on top, not `command` by identity, so the caller has to pass the history's
    // last undo command. RedoCommand needs the last redo command in the same way.
    document->GetCommandHistory()->MoveLastUndoCommandToRedoStack();
    afterUndoOrRedo(command, *document);
    notifyHistoryChanged(command);
    return 0;
}

long HfCommandProcessor::RedoCommand(XpSharedPtr<HfCommand> command)
{
    if (!command || !command->GetDocument())
        return xperrGeneric;
    const long result = command->Redo();
    if (result != 0)
        return result;
    const XpSharedPtr<HfDocument> document = command->GetDocument();
    if (!document)
        return xperrGeneric;
    document->GetCommandHistory()->MoveLastRedoCommandToUndoStack();
    afterUndoOrRedo(command, *document);
    notifyHistoryChanged(command);
    return 0;
}

void HfCommandProcessor::afterUndoOrRedo(const XpSharedPtr<HfCommand>& command, HfDocument& document)
{
    if (isConverter())
        document.m_bUpdateNrOption.store(1);
    else
        postProcess(command);
}

void HfCommandProcessor::postProcess(XpSharedPtr<HfCommand> command)
{
    if (!command || !command->GetDocument())
        return;
    command->GetDocument()->GetViewSettings()->SetPickUpColorMode(hfPickUpColorModeNone);
}

void HfCommandProcessor::notifyHistoryChanged(const XpSharedPtr<HfCommand>& command)
{
    HfPostNotify(XpSharedPtr<HfNotification>(new HfNotificationInternal(
        command->GetDocument(), hfNotifyCommandExecuted, command, false, true)));
}

// The result code is dropped; a caller that must know whether the command ran has to call the
// processor itself.
void HfExecuteCommand(XpSharedPtr<HfCommand> command)
{
    if (command && command->GetDocument())
        command->GetDocument()->GetCommandProcessor()->ExecuteCommand(command);
}
