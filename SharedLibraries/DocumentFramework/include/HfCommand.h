#pragma once

#include <vector>

#include "HfObject.h"
#include "HfTypes.h"
#include "XpSharedPtr.h"
#include "XpSyncObject.h"

class HfDocument;
class HfDocSummary;

// Command identifiers the history itself knows.
enum : hfNotificationCode
{
    hfCommandIdUnfinished = 10001,  // the wrapper of a step of an adjustment in progress
    hfCommandIdNotRecorded = 10027, // executed and reported, never put into the history (browser)
    hfCommandIdVersionEdit = 10041, // a switch of the edited version
};

// One undoable change to one document. The converter's command belongs to a tab: it keeps the tab's
// summary weakly (the summary's history keeps the command) and reaches the live document only while that
// tab is shown.
class HfCommand : public HfObject
{
public:
    // Remembers the document's editing version at this moment.
    explicit HfCommand(XpSharedPtr<HfDocument> document);
    ~HfCommand() override;

    virtual hfNotificationCode GetId() const = 0;
    virtual long Redo() = 0;
    virtual long Undo() = 0;
    virtual long Execute() = 0;
    // Takes over the later command's result; 0 when merged.
    virtual long MergeCommand(XpSharedPtr<HfCommand> later) = 0;
    virtual unsigned long GetEditingVersion() const { return m_editingVersion; }

    // The converter's: empty once the tab died or while another tab is shown.
    XpSharedPtr<HfDocument> GetDocument() const;
    // Empty in the browser and once the tab died.
    XpSharedPtr<HfDocSummary> GetDocSummary() const { return m_summary.lock(); }

    // Ends a colour pick-up of the live document (20026 tells the image views); nothing without one.
    void ResetPickUpColorMode();

protected:
    // Commands that are no edit of any version record -1.
    void SetEditingVersion(unsigned long versionID) { m_editingVersion = versionID; }

private:
    XpSharedPtr<HfDocument> m_document;
    XpWeakPtr<HfDocSummary> m_summary;
    unsigned long m_editingVersion;
};

// A step of an adjustment in progress; consecutive steps whose wrapped commands merge make one history
// entry.
class HfCommandUnfinished : public HfCommand
{
public:
    explicit HfCommandUnfinished(XpSharedPtr<HfCommand> command);

    hfNotificationCode GetId() const override { return hfCommandIdUnfinished; }
    long Redo() override;
    long Undo() override;
    long Execute() override;
    // 0x8000 unless later is a wrapper too; else the wrapped commands' merge.
    long MergeCommand(XpSharedPtr<HfCommand> later) override;

    XpSharedPtr<HfCommand> GetCommand() const { return m_command; }

private:
    XpSharedPtr<HfCommand> m_command;
};

// The undo and redo stacks of a document and its save point. Every operation is atomic under a
// recursive lock. The converter has no save point: its user interface empties the history after a save,
// and a history is dirty while its undo stack holds anything but switches of the edited version.
class HfCommandHistory
{
public:
    // The saved state can no longer be reached.
    static constexpr unsigned long kLostSavePoint = 0xFFFFFFFF;

    HfCommandHistory();
    virtual ~HfCommandHistory();
    HfCommandHistory(const HfCommandHistory&) = delete;
    HfCommandHistory& operator=(const HfCommandHistory&) = delete;

    // Records an executed command; the redo stack goes.
    void AddCommand(XpSharedPtr<HfCommand> command);
    void MoveLastUndoCommandToRedoStack();
    void MoveLastRedoCommandToUndoStack();
    XpSharedPtr<HfCommand> GetLastUndoCommand();
    XpSharedPtr<HfCommand> GetLastRedoCommand();
    bool CanUndo() const;
    bool CanRedo() const;
    long GetUndoCommandCount() const;
    long GetRedoCommandCount() const;
    long GetTotalCommandCount() const;
    // 0 is the next to undo, counting back in time.
    XpSharedPtr<HfCommand> GetUndoCommandByIndex(long index) const;
    // 0 is the next to redo, counting forward in time.
    XpSharedPtr<HfCommand> GetRedoCommandByIndex(long index) const;
    // Every command in time order, the oldest first; the undo count gives the next to redo.
    XpSharedPtr<HfCommand> GetCommandByIndex(long index) const;

    unsigned long GetSavePoint() const;
    void ClearDirty();
    bool IsDirty() const;
    // Dirty, and some command on the undo stack was made while that version was being edited.
    bool IsDirtyVersion(unsigned long versionID) const;
    bool HasEditCommand() const { return IsDirty(); }
    bool HasSavableCommand() const { return IsDirty(); }
    // Both stacks emptied; the save point is lost.
    void ClearAllCommands();
    // Ends an adjustment: an unfinished wrapper on top gives way to the command it wraps.
    void StripUnfinishedCommand();
    // Drops an unfinished wrapper on top around a command of that code, without undoing it.
    void RemoveLastUnfinishedCommand(hfNotificationCode code);

private:
    bool isDirty() const;

    std::vector<XpSharedPtr<HfCommand>> m_undoStack;
    std::vector<XpSharedPtr<HfCommand>> m_redoStack;
    mutable XpCriticalSection m_lock;
    unsigned long m_savePoint;
};

// Executes, undoes and redoes commands and keeps their document's history in step; every change is
// announced by hfNotifyCommandExecuted carrying the command. No lock of its own. The converter records
// every code, leaves the pick-up mode to the commands, and marks the document's noise-reduction option
// for a refresh after an undo or redo.
class HfCommandProcessor
{
public:
    HfCommandProcessor() = default;
    virtual ~HfCommandProcessor() = default;

    // 0x8000 for no command or one without a document; Execute's failure, with nothing recorded or
    // posted; else 0.
    long ExecuteCommand(XpSharedPtr<HfCommand> command);
    // The caller passes the history's last undo (redo) command: the stack's back is what moves.
    long UndoCommand(XpSharedPtr<HfCommand> command);
    long RedoCommand(XpSharedPtr<HfCommand> command);
    // Ends any colour pick-up of the command's document.
    void postProcess(XpSharedPtr<HfCommand> command);

private:
    static void notifyHistoryChanged(const XpSharedPtr<HfCommand>& command);
    void afterUndoOrRedo(const XpSharedPtr<HfCommand>& command, HfDocument& document);
};

// Runs the command through its document's processor; the result is dropped.
void HfExecuteCommand(XpSharedPtr<HfCommand> command);
