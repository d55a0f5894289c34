/*
 * Runs a modal panel in which the user picks an operation, and turns the answer into a number from
 * 1 to 3, or 0 for none. Operation::Selected builds the controller, runs it and reads the choice
 * once the modal run has ended. choose stores the number before it closes the window, because
 * windowWillClose ends the modal run with the stored value. PictureView draws the panel's picture
 * from a copy it owns.
 */
#include "OperationSelectController.h"

#include "nibs/OperationSelectNib.h"
#include "plat/Bitmap.h"
#include "plat/StandardFolders.h"

PictureView::PictureView(std::unique_ptr<plat::ImageView> view) : m_view(std::move(view))
{
    // The handler holds a bare pointer to this object, so the destructor takes it off again.
    m_view->SetPaintHandler(
        [this](plat::Bitmap& target) {
            drawRect(target, {0, 0, target.Width(), target.Height()}, true);
        });
}

PictureView::~PictureView()
{
    m_view->SetPaintHandler(nullptr);
}

void PictureView::setImage(const plat::Bitmap* image)
{
    // The old copy goes first: a null image, or a copy that can't be created, leaves the view with
    // its background alone.
    m_Image.reset();
    if (image != nullptr)
    {
        m_Image =
            plat::Bitmap::Create(image->Width(), image->Height(), image->Width() * 4, image->Premultiplied());
        if (m_Image)
        {
            plat::CompositeBitmap(*m_Image, *image, 0, 0);
        }
    }
    m_view->View().Invalidate();
}

void PictureView::drawBackground(plat::Bitmap& target, const plat::ViewRect& dirty)
{
    plat::FillBitmapRect(target, dirty, 255, 255, 255);
}

void PictureView::drawRect(plat::Bitmap& target, const plat::ViewRect& dirty, bool toScreen)
{
    if (toScreen)
    {
        drawBackground(target, dirty);
    }
    if (m_Image)
    {
        // Placed by the dirty rectangle's size: a full redraw centres the image. The point counts y upwards.
        const long x = (dirty.width - m_Image->Width()) / 2;
        const long yUp = (dirty.height - m_Image->Height()) / 2;
        // Turns the upward y into a row from the top: with a target 201 high and an image 100
        // high, yUp is 50 and the top row is 201 - 50 - 100 = 51.
        plat::CompositeBitmap(target, *m_Image, x, target.Height() - yUp - m_Image->Height());
    }
}

std::unique_ptr<OperationSelectController> OperationSelectController::_create()
{
    std::unique_ptr<OperationSelectController> controller(new OperationSelectController);
    if (!nib_operation::Build(*controller))
    {
        return nullptr;
    }
    OperationSelectController* self = controller.get();
    controller->m_window->SetWillClose([self] { self->windowWillClose(); });
    return controller;
}

OperationSelectController::~OperationSelectController() = default;

long OperationSelectController::_doModal()
{
    m_window->SetTitle(GaText("CreateCollection/Title"));
    m_buttonFileOpen->Control().SetTitle(GaText("CreateCollection/FileOpen"));
    m_buttonFolderOpen->Control().SetTitle(GaText("CreateCollection/FolderOpen"));
    m_buttonCancel->Control().SetTitle(GaText("CreateCollection/Cancel"));
    m_static_Info->SetStringValue(GaText("CreateCollection/Information"));
    m_static_Explanation->SetStringValue(GaText("CreateCollection/Explanation"));
    const std::string file = plat::FindEntryNoCase(plat::ResourceFolder(), "CreateCollection.png");
    const std::unique_ptr<plat::Bitmap> picture = file.empty() ? nullptr : plat::LoadImageFile(file);
    if (picture)
    {
        m_picture->setImage(picture.get());
    }
    m_window->SetFrame(m_window->Frame());
    m_window->RunModal();
    return m_operation;
}

void OperationSelectController::choose(std::int32_t operation)
{
    m_operation = operation;
    m_window->Close();
}

void OperationSelectController::windowWillClose()
{
    m_window->StopModal(m_operation);
}

long Operation::Selected()
{
    std::unique_ptr<OperationSelectController> dialog = OperationSelectController::_create();
    if (!dialog)
    {
        // A dialog that can't be built counts as no choice.
        return 0;
    }
    dialog->_doModal();
    const long operation = dialog->GetOperation();
    return operation >= 1 && operation <= 3 ? operation : 0;
}
