/*
 * Holds the program's document and routes opening, menu validation, the about box and the closing
 * of the other tabs. The document is made on first need by _doOpenUntitled, and every file opened
 * here is read into that same document, whichever way the request came. Closing the other tabs
 * works on the document manager's summaries and removes the matching tab for each one that goes,
 * asking first where there are unsaved edits. While such a question is open, PromptWait tells the
 * application to hold back other requests.
 */
#include "HmDocumentController.h"

#include "HfApplication.h"
#include "HfDocSummary.h"
#include "HfDocument.h"
#include "HfDocumentManager.h"
#include "HfNotification.h"
#include "HmApplication.h"
#include "HmTabView.h"
#include "plat/DialogControls.h"
#include "plat/Menu.h"
#include "plat/Panel.h"

namespace
{

constexpr int kTagUndo = 301;
constexpr int kTagRedo = 302;
constexpr int kTagAbout = 902;

constexpr long kButtonsCancelYesNo = 14;
constexpr long kButtonsCancelYesNoYesToAll = 30;

HmAboutBoxFactory& AboutBoxFactory()
{
    // A static inside the function exists from the first call on, so the factory can be set at any
    // point of the start-up. It is empty until then.
    static HmAboutBoxFactory factory;
    return factory;
}

std::string Text(const XpStringT<char>& text)
{
    // A string without a buffer becomes an empty one, since std::string must not be built from a
    // null pointer.
    return text.GetBuffer() != nullptr ? std::string(text.GetBuffer()) : std::string();
}

// Open requests and tab reads wait while the main thread waits for the answer.
struct PromptWait
{
    PromptWait()
    {
        if (HmApplication* application = HmApplication::shared())
            application->beginPromptWait();
    }
    // Running in the destructor, the end call follows on every way out of the scope, so begin and
    // end stay paired.
    ~PromptWait()
    {
        if (HmApplication* application = HmApplication::shared())
            application->endPromptWait();
    }
    // A copy would end the same wait twice.
    PromptWait(const PromptWait&) = delete;
    PromptWait& operator=(const PromptWait&) = delete;
};

} // namespace

// Setting an empty factory turns the about box off, as receiveHelpAboutBox then returns at once.
void HmSetAboutBoxFactory(HmAboutBoxFactory factory)
{
    AboutBoxFactory() = std::move(factory);
}

// Handed to RemoveDocSummary, which closes an edited tab, to show the progress of writing.
void HmSaveProgressCallback(XpSharedPtr<HfDocument> document)
{
    RunWriteProgressModal(std::move(document));
}

const std::vector<std::string>& HmDocumentController::documentTypes()
{
    // Each type stands here in upper and in lower case; a mixed spelling such as Jpg is not
    // listed.
    static const std::vector<std::string> types = {"KX2", "ZRW", "JPG", "JPE", "JPEG", "TIF", "TIFF", "GAX",
                                                   "kx2", "zrw", "jpg", "jpe", "jpeg", "tif", "tiff", "gax"};
    return types;
}

HmDocumentController::~HmDocumentController() = default;

// The result belongs to m_documents and is null until the first document has been made.
HmDocument* HmDocumentController::current_doc()
{
    return m_documents.empty() ? nullptr : m_documents.front().get();
}

HmDocument* HmDocumentController::_doOpenUntitled()
{
    if (HmDocument* document = current_doc())
        return document;
    // The document joins the list before its window controllers are made, so current_doc already
    // finds it while they are set up.
    m_documents.push_back(HmDocument::init());
    m_documents.front()->makeWindowControllers();
    return m_documents.front().get();
}

// Validation and titles ---------------------------------------------------------------------------------

bool HmDocumentController::_validateCommandUI(void* item, int tag, bool* isEnabled, bool* isChecked)
{
    HmDocument* document = current_doc();
    // Without a document the answer is false and both output flags stay as the caller set them.
    return document != nullptr && document->_validateCommandUI(item, tag, isEnabled, isChecked);
}

const std::string& HmDocumentController::_getOriginalUndoName()
{
    // Looked up once and then kept, so the plain title can be put back at each validation without
    // another search.
    if (!m_originalUndoName)
        m_originalUndoName = Text(HfFindString("Menu/EditUndo"));
    return *m_originalUndoName;
}

const std::string& HmDocumentController::_getOriginalRedoName()
{
    if (!m_originalRedoName)
        m_originalRedoName = Text(HfFindString("Menu/EditRedo"));
    return *m_originalRedoName;
}

bool HmDocumentController::validateMenuItem(plat::MenuItem& item)
{
    switch (item.Tag())
    {
    // Undo and Redo get their plain titles back and are refused here; all other items are allowed.
    case kTagUndo:
        item.SetTitle(_getOriginalUndoName());
        return false;
    case kTagRedo:
        item.SetTitle(_getOriginalRedoName());
        return false;
    case kTagAbout:
        return true;
    default:
        return true;
    }
}

void HmDocumentController::receiveHelpAboutBox(void*)
{
    if (!AboutBoxFactory())
        return;
    // Held until the function ends, so the box outlives the modal run of its window.
    const std::shared_ptr<HmAboutBox> about = AboutBoxFactory()();
    if (!about)
        return;
    if (plat::Panel* window = about->window())
        window->RunModal();
}

// Opening
// ----------------------------------------------------------------------------------------------------

std::optional<std::vector<std::string>>
HmDocumentController::runModalOpenPanel(bool, const std::vector<std::string>& types)
{
    plat::FilePanelOptions options;
    options.types = types;
    options.allowsMultiple = false;
    std::optional<std::vector<std::string>> chosen = plat::OpenPanel::RunModal(options);
    // One file at most is passed on, even if the panel hands back several: three names are cut to
    // the first.
    if (chosen && chosen->size() > 1)
        chosen->resize(1);
    return chosen;
}

std::optional<std::vector<std::string>> HmDocumentController::fileNamesFromRunningOpenPanel()
{
    return runModalOpenPanel(true, documentTypes());
}

void HmDocumentController::openDocument(void*)
{
    const std::optional<std::vector<std::string>> files = fileNamesFromRunningOpenPanel();
    // No choice, an empty list and an empty name all end here, before a document is made for
    // nothing.
    if (!files || files->empty() || files->front().empty())
        return;
    // Without a document the chosen file would be dropped: it is made first, as for open by path.
    HmDocument* document = _doOpenUntitled();
    document->readFromFile(files->front(), "");
}

HmDocument* HmDocumentController::openDocumentWithContentsOfURL(const std::string& path, bool)
{
    // The document is returned whether or not the file could be read; the result of readFromFile
    // is not passed on.
    HmDocument* document = _doOpenUntitled();
    document->readFromFile(path, "");
    return document;
}

bool HmDocumentController::openFiles(const std::vector<std::string>& paths)
{
    // The files go one after another into the same document. If it is already reading when this is
    // called, each path replaces the one waiting, so only the last is read afterwards.
    for (const std::string& path : paths)
        openDocumentWithContentsOfURL(path, true);
    return true;
}

// Closing the other tabs ---------------------------------------------------------------------------------

bool HmDocumentController::closeDocSummariesExceptCurrent(int* answer)
{
    // Closes every tab but the active document's. The answer is read as well as written: Yes to
    // All passed in suppresses the questions. False means a null argument, a missing manager, a
    // Cancel or a failed removal, and tabs closed before that stay closed.
    HfDocumentManager* manager = HfGetDocumentManager();
    if (manager == nullptr || answer == nullptr)
        return false;
    const XpSharedPtr<HfDocument> current = manager->GetActiveDocument();
    const XpSharedPtr<HfDocSummary> currentSummary =
        current ? current->GetDocSummary() : XpSharedPtr<HfDocSummary>();
    const long count = manager->GetNumberOfDocuments();
    // Counted once before the loop, so with two edited files the second question still offers Yes
    // to All.
    const long edited = manager->GetEditedDocSummaryCount();
    HmDocument* document = current_doc();
    const auto deleteTab = [document](const XpStringT<char>& path)
    {
        // Without a document or tab view only the summaries are removed.
        if (HmTabView* tabs = document != nullptr ? document->_getTabView() : nullptr)
            tabs->_deleteTabForPath(path);
    };

    // Runs from the end because removing an entry shifts those behind it. With four files and the
    // active one at index 1, it handles 3 and 2, skips 1 and ends with 0.
    for (long index = count - 1; index >= 0; --index)
    {
        const XpSharedPtr<HfDocSummary> summary = manager->GetDocSummary(static_cast<unsigned long>(index));
        // With no active document the current summary is null, so no tab is spared.
        if (!summary || summary.get() == currentSummary.get())
            continue;
        const XpStringT<char> path = summary->m_orgPath;
        if (!summary->m_isModified)
        {
            manager->DiscardDocSummary(summary);
            deleteTab(path);
            continue;
        }
        // Only Yes to All carries over to the next edited file; after a plain Yes the question
        // comes again.
        if (*answer != xfPromptButtonYesToAll)
        {
            XpSharedPtr<HfNotificationWarning> question(
                new HfNotificationWarning(XpSharedPtr<HfDocument>(), 10003, XpSharedPtr<HfObject>()));
            question->SetMessage(HfFindStringWithArgs("Strings/WarnModified", summary->m_name.GetBuffer()));
            question->SetPromptType(static_cast<hfNotificationPromptType>(
                edited > 1 ? kButtonsCancelYesNoYesToAll : kButtonsCancelYesNo));
            HfPostNotify(question);
            {
                // The inner block ends the wait as soon as the answer is there, before any file is
                // written.
                PromptWait wait;
                question->Wait(XP_INFINITE);
            }
            const long code = question->WasCompleted() ? question->GetCompleteCode()
                                                       : static_cast<long>(xfPromptButtonCancel);
            // A closed box or any answer outside the buttons is a Cancel.
            *answer = code == xfPromptButtonYes || code == xfPromptButtonNo || code == xfPromptButtonYesToAll
                          ? static_cast<int>(code)
                          : static_cast<int>(xfPromptButtonCancel);
            if (*answer == xfPromptButtonNo)
            {
                // No drops the edits along with the summary.
                manager->DiscardDocSummary(summary);
                deleteTab(path);
                continue;
            }
            if (*answer == xfPromptButtonCancel)
                return false;
        }
        // Reached for Yes and Yes to All. A result other than 0 stops the loop with this tab still
        // in place, and the answer then still holds the Yes, so the caller must look at the return
        // value.
        if (manager->RemoveDocSummary(summary, &HmSaveProgressCallback) != 0)
            return false;
        deleteTab(path);
    }
    return true;
}
