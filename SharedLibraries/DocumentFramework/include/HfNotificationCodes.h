#pragma once

#include "HfTypes.h"

// What a notification announces. Codes 10001 to 10038 are also the identifiers of the undoable commands.
// Unless noted, internal notifications go out neither waitable nor applyable.
enum : hfNotificationCode
{
    hfNotifyStringTablesFailed = 0,          // error: the string tables did not load
    hfNotifyRead = 10002,                    // error, warning, information, progress of reading a document
    hfNotifyWrite = 10003,                   // error, progress of saving a document
    hfNotifyIndexPrintWarning = 10004,       // warning before an index print
    hfNotifyScalingAsMabiki = 10045,         // warning, converter: a thinned preview shows no more than 100 %
    hfNotifyDocumentLoaded = 20001,
    hfNotifyShowNewPixmaps = 20002,          // the views must show the document's new pixmaps
    hfNotifyPixmapsChanged = 20003,
    hfNotifyDocumentClosed = 20004,
    hfNotifyActiveDocumentChanged = 20005,
    hfNotifyDocumentSaved = 20006,
    hfNotifyUnknownProfileAsAdobeRGB = 20007, // warning, converter only: take an unknown profile as Adobe RGB?
    hfNotifyCommandExecuted = 20008,         // a command ran, was undone or redone, or the document became clean
    hfNotifyConversionProgress = 20009,      // internal or progress
    hfNotifyDevelopAgain = 20010,
    hfNotifyZoomChanged = 20011,
    hfNotifyZoomToFit = 20012,
    hfNotifyVisibleRectChanged = 20013,
    hfNotifyTrimmingChanged = 20014,
    hfNotifyPixelInformationWanted = 20015,
    hfNotifyDualPreviewSwitched = 20016,
    hfNotifyPixelInformationReady = 20017,
    hfNotifySelectionChanged = 20018,
    hfNotifyPartialHistogramComplete = 20019,
    hfNotifyColorPickedUp = 20020,
    hfNotifyDualPreviewSynchronized = 20021,
    hfNotifyVersionsChanged = 20023,
    hfNotifyConvertTaskFinished = 20024,     // applyable, carrying the task
    hfNotifyConversionComplete = 20025,
    hfNotifyOperationModeChanged = 20026,
    hfNotifyMonitorProfileChanged = 20027,
    hfNotifyProgressStep1 = 20028,
    hfNotifyProgressStep2 = 20029,
    hfNotifyProgressStep3 = 20030,
    hfNotifyProgressAborted = 20031,         // the user aborted the progress
    hfNotifyWriteAborted = 20032,
    hfNotifyProgressUpdate1 = 20033,
    hfNotifyProgressUpdate2 = 20034,
    hfNotifyBatchLogLine = 20035,
    hfNotifyProgressStarted = 20036,
    hfNotifyBatchEnded = 20037,             // the converter numbers its conversion's end so too
    hfNotifyBatchFileNotCompleted = 20038,
    hfNotifyRawVariantConversionProgress = 20039, // progress
    hfNotifyRawVariantConversionFinished = 20040,
};
