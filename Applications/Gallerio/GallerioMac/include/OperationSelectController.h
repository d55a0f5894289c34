#pragma once

// The question asked of a new, empty workspace: add a file, add a folder, or nothing.

#include <cstdint>
#include <memory>

#include "GaNibKit.h"

namespace plat
{
class Bitmap;
}

// Shows an image centred, on a white ground on the screen (not when printed).
class PictureView
{
public:
    explicit PictureView(std::unique_ptr<plat::ImageView> view);
    ~PictureView();
    void setImage(const plat::Bitmap* image); // copied; null clears
    const plat::Bitmap* image() const { return m_Image.get(); }
    // Paints `dirty` (y-down pixels of the view) of `target`, the view's bitmap.
    void drawRect(plat::Bitmap& target, const plat::ViewRect& dirty, bool toScreen);
    void drawBackground(plat::Bitmap& target, const plat::ViewRect& dirty);
    plat::ImageView& View() { return *m_view; }

private:
    std::unique_ptr<plat::ImageView> m_view;
    std::unique_ptr<plat::Bitmap> m_Image;
};

class OperationSelectController
{
public:
    enum : std::int32_t
    {
        kNone = 0,
        kFileOpen = 1,
        kFolderOpen = 2,
        kCancel = 3,
    };

    static std::unique_ptr<OperationSelectController> _create();
    ~OperationSelectController();

    long _doModal();
    void OnBnClickedButtonFileOpen() { choose(kFileOpen); }
    void OnBnClickedButtonFolderOpen() { choose(kFolderOpen); }
    void OnBnClickedButtonCancel() { choose(kCancel); }
    std::int32_t GetOperation() const { return m_operation; }
    void Initialize() { m_operation = kNone; }
    void windowWillClose();

    std::unique_ptr<GaControlOutlet> m_buttonCancel, m_buttonFileOpen, m_buttonFolderOpen;
    std::unique_ptr<plat::Panel> m_window;
    std::unique_ptr<PictureView> m_picture;
    std::unique_ptr<plat::TextField> m_static_Info, m_static_Explanation;
    std::int32_t m_operation = kNone;

private:
    OperationSelectController() = default;
    void choose(std::int32_t operation);
};

class Operation
{
public:
    virtual ~Operation() = default;
    // 1 open a file, 2 open a folder, 3 cancel; 0 when the dialog was not made or closed otherwise.
    long Selected();
};
