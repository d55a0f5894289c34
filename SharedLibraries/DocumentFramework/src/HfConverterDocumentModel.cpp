/*
 * Gives access to the current document and to document creation through a replaceable model.
 * Without a replacement, a static default forwards to the document manager.
 */
#include "HfConverterDocumentModel.h"

#include <atomic>

namespace
{

// The converter's one live document is the document manager's only one.
class SingleDocumentModel final : public HfConverterDocumentModel
{
public:
    XpSharedPtr<HfDocument> GetCurrentDocument() override
    {
        HfDocumentManager* manager = HfGetDocumentManager();
        return manager != nullptr ? manager->GetActiveDocument() : XpSharedPtr<HfDocument>();
    }

    XpSharedPtr<HfDocument> CreateDocumentByPath(const XpStringT<char>& path, HfDocumentManager::CreateCallback callback,
                                                 long& error) override
    {
        // Stays 0 when there is no manager, so the caller must test the returned pointer as well
        // as the error.
        error = 0;
        HfDocumentManager* manager = HfGetDocumentManager();
        if (manager == nullptr)
            return XpSharedPtr<HfDocument>();
        // The last flag makes the new document the current one.
        return manager->CreateDocumentByPath(path, true, callback, error, true);
    }
};

SingleDocumentModel g_defaultModel;
std::atomic<HfConverterDocumentModel*> g_model{nullptr};

} // namespace

HfConverterDocumentModel* HfGetConverterDocumentModel()
{
    HfConverterDocumentModel* model = g_model.load();
    return model != nullptr ? model : &g_defaultModel;
}

void HfSetConverterDocumentModel(HfConverterDocumentModel* model)
{
    // Only the pointer is kept: the model must outlive its use here. Passing nullptr brings the
    // default back.
    g_model.store(model);
}
