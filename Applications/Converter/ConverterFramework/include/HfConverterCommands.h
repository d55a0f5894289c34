// The converter's own undoable changes of a document: quarter turns, trimming, colour mode and the four
// operations on a raw file's versions. Each works through the document controller on the live document
// of the tab it was made in, and does nothing while another tab is shown.
#pragma once

#include "HfCommand.h"
#include "HfTypes.h"
#include "XpGeometry.h"
#include "XpSharedPtr.h"

class HfDevelopmentParameters;
class HfVersionData;

enum : hfNotificationCode
{
    hfCommandIdRotate = 10005,
    hfCommandIdColorMode = 10024,
    hfCommandIdTrimming = 10025,
    hfCommandIdVersionAdd = 10026,
    hfCommandIdVersionChangeCurrent = 10028,
    hfCommandIdVersionDelete = 10029,
};

class HfCommandRotate : public HfCommand
{
public:
    hfNotificationCode GetId() const override { return hfCommandIdRotate; }
    long Redo() override { return Execute(); }
    long Undo() override;
    long Execute() override;
    // Takes the later turn's target, keeping this one's start.
    long MergeCommand(XpSharedPtr<HfCommand> later) override;

protected:
    // turns: quarter turns added to the document's present direction.
    HfCommandRotate(XpSharedPtr<HfDocument> document, long turns);

    hfRotateDirection m_previousDirection;
    hfRotateDirection m_direction;
};

class HfCommandRotateLeft90 : public HfCommandRotate
{
public:
    explicit HfCommandRotateLeft90(XpSharedPtr<HfDocument> document) : HfCommandRotate(document, 1) {}
};

class HfCommandRotateRight90 : public HfCommandRotate
{
public:
    explicit HfCommandRotateRight90(XpSharedPtr<HfDocument> document) : HfCommandRotate(document, 3) {}
};

class HfCommandTrimming : public HfCommand
{
public:
    // rect: in the displayed, turned image; kept unturned, so a later rotation does not move it.
    HfCommandTrimming(XpSharedPtr<HfDocument> document, const XpRectTemplate<long>& rect);

    hfNotificationCode GetId() const override { return hfCommandIdTrimming; }
    long Redo() override { return Execute(); }
    long Undo() override;
    long Execute() override;
    long MergeCommand(XpSharedPtr<HfCommand> later) override;

    const XpRectTemplate<long>& GetTrimmingRect() const { return m_trimmingRect; }
    const XpRectTemplate<long>& GetPreviousRect() const { return m_previousRect; }

private:
    XpRectTemplate<long> m_previousRect;
    XpRectTemplate<long> m_trimmingRect;
};

class HfCommandColorMode : public HfCommand
{
public:
    HfCommandColorMode(XpSharedPtr<HfDocument> document, hfColorMode colorMode);
    ~HfCommandColorMode() override;
    HfCommandColorMode(const HfCommandColorMode&) = delete;
    HfCommandColorMode& operator=(const HfCommandColorMode&) = delete;

    hfNotificationCode GetId() const override { return hfCommandIdColorMode; }
    long Redo() override { return Execute(); }
    // Restores the whole parameter set of before, not only the mode.
    long Undo() override;
    long Execute() override;
    long MergeCommand(XpSharedPtr<HfCommand> later) override;

private:
    HfDevelopmentParameters* m_pPreviousParameters = nullptr;
    hfColorMode m_previousColorMode;
    hfColorMode m_colorMode;
};

class HfCommandVersionAdd : public HfCommand
{
public:
    HfCommandVersionAdd(XpSharedPtr<HfDocument> document, unsigned long sourceVersionID);

    hfNotificationCode GetId() const override { return hfCommandIdVersionAdd; }
    // A redo adds a fresh copy, whose identifier is the largest at that time + 1.
    long Redo() override { return Execute(); }
    long Undo() override;
    long Execute() override;
    long MergeCommand(XpSharedPtr<HfCommand>) override;

    unsigned long GetAddedVersionID() const { return m_addedVersionID; }

private:
    unsigned long m_sourceVersionID;
    unsigned long m_addedVersionID = 0;
    unsigned long m_previousCurrentVersionID;
    unsigned long m_previousEditingVersionID;
};

class HfCommandVersionChangeCurrent : public HfCommand
{
public:
    HfCommandVersionChangeCurrent(XpSharedPtr<HfDocument> document, unsigned long versionID);

    hfNotificationCode GetId() const override { return hfCommandIdVersionChangeCurrent; }
    long Redo() override { return Execute(); }
    long Undo() override;
    long Execute() override;
    long MergeCommand(XpSharedPtr<HfCommand>) override;

private:
    unsigned long m_previousVersionID;
    unsigned long m_versionID;
};

class HfCommandVersionDelete : public HfCommand
{
public:
    HfCommandVersionDelete(XpSharedPtr<HfDocument> document, unsigned long versionID);

    hfNotificationCode GetId() const override { return hfCommandIdVersionDelete; }
    long Redo() override { return Execute(); }
    // Puts the very record back, under its own identifier.
    long Undo() override;
    long Execute() override;
    long MergeCommand(XpSharedPtr<HfCommand>) override;

private:
    unsigned long m_versionID;
    unsigned long m_previousCurrentVersionID;
    unsigned long m_previousEditingVersionID;
    // Kept for as long as the command can be undone.
    XpSharedPtr<HfVersionData> m_versionData;
};

class HfCommandVersionEdit : public HfCommand
{
public:
    HfCommandVersionEdit(XpSharedPtr<HfDocument> document, unsigned long versionID);

    hfNotificationCode GetId() const override { return hfCommandIdVersionEdit; }
    long Redo() override { return Execute(); }
    long Undo() override;
    long Execute() override;
    long MergeCommand(XpSharedPtr<HfCommand>) override;

private:
    unsigned long m_previousVersionID;
    unsigned long m_versionID;
};
