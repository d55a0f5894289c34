/*
 * Runs the modal window that edits an export record's bit depth, colour space and quality.
 * _initialize copies the caller's record into a private one and sets the controls from it;
 * _receiveOk writes the controls back into that copy. close ends the run with 1 after OK and with
 * 0 otherwise, so a caller takes the values over after a 1 and its own record stays untouched
 * here.
 */
#include "BatchDetailWindow.h"

#include <algorithm>

#include "GfTextManager.h"
#include "HfApplication.h"
#include "nibs/BatchDetailNib.h"

namespace
{

XpStringT<char> xp(const std::string& text)
{
    return XpStringT<char>(text.c_str());
}

} // namespace

BatchDetailWindow::BatchDetailWindow(GfTextManager& texts)
    : m_pParams(std::make_unique<HfExportParameters>()), m_texts(texts)
{
}

BatchDetailWindow::~BatchDetailWindow() = default;

std::unique_ptr<BatchDetailWindow> BatchDetailWindow::Create(GfTextManager& texts)
{
    std::unique_ptr<BatchDetailWindow> window(new BatchDetailWindow(texts));
    if (!nib_batch_detail::Build(*window))
    {
        return nullptr;
    }
    BatchDetailWindow* self = window.get();
    // Every close, the close box's too, ends the modal run.
    window->m_window->SetCloseGuard(
        [self]
        {
            self->close();
            return false;
        });
    return window;
}

void BatchDetailWindow::_initialize(const HfExportParameters* params)
{
    // The window can be run again: a flag left from an earlier OK would make a later cancel report
    // 1.
    m_receiveOk = false;
    if (params != nullptr)
    {
        *m_pParams = *params;
    }
    plat::NativeControl& space = m_popupColorSpace->Control();
    space.RemoveAllItems();
    for (const hfColorSpace tag : {hfColorSpaceSRGB, hfColorSpaceAdobeRGB, hfColorSpaceWideGamutRGBD50})
    {
        space.AddItem(GaStdString(HfFindColorSpaceString(tag)));
        // The tag carries the colour space itself, so selection and read-back don't depend on the
        // order of the items.
        space.SetItemTag(space.ItemCount() - 1, tag);
    }
    plat::NativeControl& quality = m_popupQuality->Control();
    quality.RemoveAllItems();
    // The position in this list is the quality value, selected and read back by index: the order
    // must follow hfQuality from 0.
    for (const char* key : {"Strings/Quality/LowName", "Strings/Quality/MiddleName",
                            "Strings/Quality/HighName", "Strings/Quality/MaxName"})
    {
        quality.AddItem(GaText(key));
    }
    // Comes after the quality items are in, because their titles are measured for the width.
    dialogResize();
    if (m_pParams->GetType() == hfDocumentTypeJPEG)
    {
        m_radioBitCount->View().SetEnabled(false);
        m_popupQuality->View().SetEnabled(true);
    }
    else if (m_pParams->GetType() == hfDocumentTypeTIFF)
    {
        m_radioBitCount->View().SetEnabled(true);
        m_popupQuality->View().SetEnabled(false);
    }
    // Column 0 is 8 bits and column 1 is 16: 16 / 8 - 1 = 1, and _receiveOk turns 1 back into 1 *
    // 8 + 8 = 16.
    m_radioBitCount->SelectCell(0, m_pParams->GetBitCount() / 8 - 1);
    space.SelectItem(space.IndexOfTag(m_pParams->GetColorSpace()));
    quality.SelectItem(m_pParams->GetQuality());
}

void BatchDetailWindow::dialogResize()
{
    const long fontSize = m_texts.m_defaultFontSize;
    const auto width = [&](const std::string& text) { return m_texts.GetTextSize(xp(text), fontSize).w; };
    plat::Label* labels[] = {m_TextBit.get(), m_TextColor.get(), m_TextQuality.get()};
    long M = 0;
    for (plat::Label* label : labels)
    {
        M = std::max(M, width(label->Text()));
    }
    for (plat::Label* label : labels)
    {
        plat::ViewRect frame = label->View().Frame();
        frame.width = width(label->Text());
        // Right-aligns the labels on M + 18. With M = 60, a label 40 wide starts at 38 and ends at
        // 78; the controls start 9 further on, at 87.
        frame.x = M + 18 - frame.width;
        label->View().SetFrame(frame);
    }
    const long X = M + 27;
    for (plat::NativeView* view :
         {&m_radioBitCount->View(), &m_popupColorSpace->View(), &m_popupQuality->View()})
    {
        plat::ViewRect frame = view->Frame();
        frame.x = X;
        view->SetFrame(frame);
    }
    long Q = 0;
    for (long i = 0; i < m_popupQuality->Control().ItemCount(); ++i)
    {
        Q = std::max(Q, width(m_popupQuality->Control().ItemTitle(i)));
    }
    plat::ViewRect window = m_window->Frame();
    plat::ViewRect space = m_popupColorSpace->View().Frame();
    plat::ViewRect quality = m_popupQuality->View().Frame();
    long newWidth;
    if (Q > quality.width)
    {
        // Ends with pop-ups of Q + 20 and a right margin of 18. With X = 87, Q = 150 and a window
        // of 300, the width is first 195, newWidth is 275, and the difference of -25 brings the
        // pop-ups to 170.
        space.width = quality.width = window.width - X - 18;
        newWidth = X + Q + 38;
        m_popupsAutoresize = true;
        // The pop-ups follow the window's width as the nib's autoresizing has them do.
        space.width += newWidth - window.width;
        quality.width += newWidth - window.width;
    }
    else
    {
        m_popupsAutoresize = false;
        newWidth = X + quality.width + 18;
    }
    m_popupColorSpace->View().SetFrame(space);
    m_popupQuality->View().SetFrame(quality);
    m_window->SetFrame({window.x, window.y, newWidth, window.height});
}

void BatchDetailWindow::_receiveOk()
{
    m_pParams->SetBitCount(m_radioBitCount->SelectedColumn() * 8 + 8);
    plat::NativeControl& space = m_popupColorSpace->Control();
    m_pParams->SetColorSpace(static_cast<hfColorSpace>(space.ItemTag(space.SelectedIndex())));
    m_pParams->SetQuality(static_cast<hfQuality>(m_popupQuality->Control().SelectedIndex()));
    // Must be set before close(), which turns it into the result of the run.
    m_receiveOk = true;
    close();
}

void BatchDetailWindow::close()
{
    m_window->StopModal(m_receiveOk ? 1 : 0);
    m_window->Hide();
}
