/*
 * Holds print settings, lists printers and runs print jobs in points, with y measured up from the
 * paper's bottom edge. A built-in PDF printer sits beside the system's queues, its mutex-guarded
 * state shared by the list, the settings and the job. Run settles title, panel answers and output
 * file first, then prints on the calling thread or on a worker behind a modal progress panel. PDF
 * output is drawn into a temporary beside the target and renamed only once complete, so a job that
 * stops early leaves the target as it was.
 */
#include "plat/Printing.h"

#include <pthread.h>
#include <unistd.h>

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "plat/AtomicFile.h"
#include "plat/CurrentContext.h"
#include "plat/DialogControls.h"
#include "plat/DrawingContext.h"
#include "plat/MainThreadQueue.h"
#include "plat/Panel.h"

namespace plat
{

namespace
{

// While the PDF printer is installed this name is reserved: whatever printer carries it is treated
// as the built-in one.
constexpr const char* kVirtualPdfName = "PDF";
// In points, on all four sides: 18 is a quarter of an inch.
constexpr double kVirtualMargin = 18.0;

// The PDF printer is there from the start, so that a desktop without a print queue can still print to a
// file, which the user names at each job; tests fix the file or take the printer away.
struct VirtualPrinters
{
    // Guards both fields below. It is needed because printPages asks about the printer from the
    // worker thread while main may be changing it.
    std::mutex lock;
    bool installed = true;
    std::string outputPath;
};

VirtualPrinters& Virtuals()
{
    static VirtualPrinters virtuals;
    return virtuals;
}

// Builds Qt's layout with zero margins and hands the real ones back separately, as what the
// imageable area leaves of the paper. Paper 600 wide with an imageable x of 18 and width of 564
// gives right = 600 - 18 - 564 = 18.
QPageLayout ToLayout(const PrintInfo& info, double& left, double& bottom, double& right, double& top)
{
    const PrintRect paper = info.PaperBounds();
    const PrintRect imageable = info.ImageableBounds();
    left = imageable.x;
    bottom = imageable.y;
    right = paper.width - imageable.x - imageable.width;
    top = paper.height - imageable.y - imageable.height;
    // The size goes in unrotated, since the layout's orientation does the turning. Fuzzy matching
    // lets a size that is off by a rounding error still find its standard paper.
    const QPageSize size(QSizeF(info.PaperWidth(), info.PaperHeight()), QPageSize::Point, QString(),
                         QPageSize::FuzzyMatch);
    QPageLayout layout(size,
                       info.Orientation() == PageOrientation::landscape ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// Margins go in last, because the info takes them as given and does not rotate them with the
// orientation.
void FromLayout(const QPageLayout& layout, PrintInfo& info)
{
    const QSizeF size = layout.pageSize().size(QPageSize::Point);
    info.SetPaperSize(size.width(), size.height());
    info.SetOrientation(layout.orientation() == QPageLayout::Landscape ? PageOrientation::landscape
                                                                      : PageOrientation::portrait);
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    // ToLayout sends zero margins out, so all zeros coming back mean the dialog set none; the info
    // then keeps the ones it has.
    if (!margins.isNull())
        info.SetMargins(margins.left(), margins.bottom(), margins.right(), margins.top());
}

// A panel answered by the modal script: the script edits the info through NativeHandle() and answers.
class InfoPanelRun : public ModalRun
{
public:
    // Keeps a reference to the caller's info, which must outlive the run. The script's edits land
    // in it directly, before any answer is given.
    InfoPanelRun(std::string builder, PrintInfo& info) : m_builder(std::move(builder)), m_info(info) {}
    const std::string& Builder() const override { return m_builder; }
    Panel* GetPanel() const override { return nullptr; }
    void* NativeHandle() const override { return &m_info; }
    // The paths are ignored: this kind of panel chooses none, so any such answer simply confirms.
    void AnswerPaths(const std::vector<std::string>&) override { m_answer = 1; }
    void Cancel() override { m_answer = 0; }
    int Answer() const { return m_answer; }

private:
    std::string m_builder;
    PrintInfo& m_info;
    // -1 until the script answers, then 0 for cancelled or 1 for confirmed.
    int m_answer = -1;
};

// True when the script confirmed; a script that gives no answer is a run left open.
bool RunScriptedPanel(const std::string& builder, PrintInfo& info)
{
    InfoPanelRun run(builder, info);
    if (!ModalScript::Begin(run))
        return false;
    ModalScript::RunScript(run);
    // No answer is reported to the script as a failure and then treated as a cancel, so the caller
    // does not print.
    if (run.Answer() < 0)
    {
        ModalScript::Fail("modal run left open: " + builder);
        return false;
    }
    return run.Answer() == 1;
}

// Must run before painting begins, since a page layout has to be in place for the first page.
void ConfigurePrinter(QPrinter& printer, const PrintInfo& info)
{
    // The PDF printer is no system queue, and naming a real queue would switch Qt's output format
    // back to native. An empty name leaves Qt's own choice of printer.
    if (!PrinterList::IsVirtualPdfPrinter(info.PrinterName()) && !info.PrinterName().empty())
        printer.setPrinterName(QString::fromStdString(info.PrinterName()));
    double left = 0, bottom = 0, right = 0, top = 0;
    // Puts the origin at the paper's corner rather than the printable area's; printPages computes
    // its coordinates from there.
    printer.setFullPage(true);
    printer.setPageLayout(ToLayout(info, left, bottom, right, top));
}

// The PDF file name a job proposes: its title's last part with ".pdf" for its extension.
std::string PdfNameFor(const std::string& title)
{
    const std::size_t slash = title.find_last_of('/');
    std::string name = slash == std::string::npos ? title : title.substr(slash + 1);
    // A dot in first place is part of the name, not an extension: "a/report.txt" gives
    // "report.pdf", ".notes" gives ".notes.pdf", and "a/" gives "Untitled.pdf".
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return (name.empty() ? std::string("Untitled") : name) + ".pdf";
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) : std::string();
}

// The file a job for the PDF printer goes to; nothing when the user cancels.
std::optional<std::string> AskForPdfFile(const std::string& title)
{
    FilePanelOptions options;
    options.fileName = PdfNameFor(title);
    options.directory = HomeFolder();
    SavePanel panel;
    panel.SetRequiredFileType("pdf");
    return panel.Run(options);
}

} // namespace

PrintInfo::PrintInfo() = default;

// Built once, on the first call: the system's default printer if there is one, else the first
// listed name, which is the PDF printer while installed. Printers added or removed later do not
// change the choice.
PrintInfo& PrintInfo::Shared()
{
    static PrintInfo shared = []
    {
        PrintInfo info;
        const std::vector<std::string> names = PrinterList::Names();
        const QString system = QPrinterInfo::defaultPrinterName();
        if (!system.isEmpty())
            info.SetPrinterName(system.toStdString());
        else if (!names.empty())
            info.SetPrinterName(names.front());
        return info;
    }();
    return shared;
}

// Choosing a printer also replaces the margins with that printer's, so custom margins must be set
// afterwards. A name the system does not know is still stored, and the margins then stay as they
// were.
void PrintInfo::SetPrinterName(const std::string& name)
{
    m_printer = name;
    if (PrinterList::IsVirtualPdfPrinter(name))
    {
        SetMargins(kVirtualMargin, kVirtualMargin, kVirtualMargin, kVirtualMargin);
        return;
    }
    const QPrinterInfo system = QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (system.isNull())
        return;
    QPrinter printer(system, QPrinter::HighResolution);
    const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Point);
    SetMargins(margins.left(), margins.bottom(), margins.right(), margins.top());
}

// Takes both sides or neither: one that is zero or negative leaves the old size whole. The size is
// kept unrotated, and PaperBounds swaps it for landscape.
void PrintInfo::SetPaperSize(double width, double height)
{
    if (width > 0.0 && height > 0.0)
    {
        m_paperWidth = width;
        m_paperHeight = height;
    }
}

std::string PrintInfo::LocalizedPaperName() const
{
    const QPageSize size(QSizeF(m_paperWidth, m_paperHeight), QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    return size.name().toStdString();
}

void PrintInfo::SetMargins(double left, double bottom, double right, double top)
{
    m_left = std::max(0.0, left);
    m_bottom = std::max(0.0, bottom);
    m_right = std::max(0.0, right);
    m_top = std::max(0.0, top);
}

// A 595 by 842 paper gives bounds of 842 by 595 in landscape.
PrintRect PrintInfo::PaperBounds() const
{
    if (m_orientation == PageOrientation::landscape)
        return {0.0, 0.0, m_paperHeight, m_paperWidth};
    return {0.0, 0.0, m_paperWidth, m_paperHeight};
}

// Margins wider than the paper give an empty area, not a negative one: 100 wide with 60 on each
// side yields 0, not -20.
PrintRect PrintInfo::ImageableBounds() const
{
    const PrintRect paper = PaperBounds();
    return {m_left, m_bottom, std::max(0.0, paper.width - m_left - m_right),
            std::max(0.0, paper.height - m_bottom - m_top)};
}

std::vector<std::string> PrinterList::Names()
{
    std::vector<std::string> names;
    {
        // The lock covers only this block, so it is not held while Qt queries the system's
        // printers. The PDF printer goes first, which makes it the fallback in PrintInfo::Shared.
        VirtualPrinters& virtuals = Virtuals();
        std::lock_guard<std::mutex> hold(virtuals.lock);
        if (virtuals.installed)
            names.emplace_back(kVirtualPdfName);
    }
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(name.toStdString());
    return names;
}

// With an empty path the printer stays available, but each job must get its file from the print
// dialog or by asking the user.
void PrinterList::InstallVirtualPdfPrinter(const std::string& outputPath)
{
    VirtualPrinters& virtuals = Virtuals();
    std::lock_guard<std::mutex> hold(virtuals.lock);
    virtuals.installed = true;
    virtuals.outputPath = outputPath;
}

void PrinterList::RemoveVirtualPrinters()
{
    VirtualPrinters& virtuals = Virtuals();
    std::lock_guard<std::mutex> hold(virtuals.lock);
    virtuals.installed = false;
    virtuals.outputPath.clear();
}

// After removal the name counts as an ordinary one, so a job using it no longer takes the file
// path through printPages.
bool PrinterList::IsVirtualPdfPrinter(const std::string& name)
{
    VirtualPrinters& virtuals = Virtuals();
    std::lock_guard<std::mutex> hold(virtuals.lock);
    return virtuals.installed && name == kVirtualPdfName;
}

std::string PrinterList::VirtualPdfOutputPath()
{
    VirtualPrinters& virtuals = Virtuals();
    std::lock_guard<std::mutex> hold(virtuals.lock);
    return virtuals.outputPath;
}

// Returns true only when confirmed. The dialog changes the info only on acceptance, whereas a
// script works on it directly.
bool PageLayoutPanel::RunModal(PrintInfo& info)
{
    if (ModalScript::IsArmed())
        return RunScriptedPanel("PageLayout", info);
    QPrinter printer(QPrinter::HighResolution);
    ConfigurePrinter(printer, info);
    QPageSetupDialog dialog(&printer);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    FromLayout(printer.pageLayout(), info);
    return true;
}

PrintOperation::PrintOperation(PrintableView& view, const PrintInfo& info) : m_view(view), m_info(info) {}

PrintOperation::~PrintOperation() = default;

void PrintOperation::SetCanSpawnSeparateThread(bool spawn, const std::string& threadName)
{
    m_separateThread = spawn;
    m_threadName = threadName;
}

// Runs on the caller's thread or on the worker, with the title and output path already settled by
// Run. True means every page was drawn and, for a file, that it stands under its final name.
bool PrintOperation::printPages()
{
    long first = 1;
    long count = 1;
    if (!m_view.KnowsPageRange(first, count))
    {
        // Set again because the view may have written to them before declining; such a job is one
        // page.
        first = 1;
        count = 1;
    }
    if (count < 1)
        return false;
    m_pageCount.store(count);

    const bool toFile = PrinterList::IsVirtualPdfPrinter(m_info.PrinterName());
    const std::string target = m_outputPath;
    std::string temporary;
    int fd = -1;
    if (toFile && (target.empty() || CreateTemporaryBeside(target, temporary, fd) != 0))
        return false;
    // Whatever stops the job before the rename takes the temporary away with it.
    auto discard = [&]
    {
        // The descriptor doubles as the flag that a temporary exists, so this does nothing for a
        // system printer.
        if (fd >= 0)
        {
            ::unlink(temporary.c_str());
            ::close(fd);
            fd = -1;
        }
    };

    QPrinter printer(QPrinter::HighResolution);
    if (toFile)
    {
        // The PDF engine writes to the temporary's path, never to the target itself.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(temporary));
    }
    ConfigurePrinter(printer, m_info);
    printer.setDocName(QString::fromStdString(m_title));

    QPainter painter;
    if (!painter.begin(&printer))
    {
        discard();
        return false;
    }
    // One unit is one point, from the paper's top-left corner.
    const double scale = printer.resolution() / 72.0;
    // At 1200 dots per inch one point becomes 1200 / 72, about 16.67 device dots.
    painter.scale(scale, scale);
    DrawingContext context(painter);
    // Views draw with y going up, so the context needs the height to flip against, taken from the
    // bounds so that landscape is already swapped in.
    context.SetYUpHeight(m_info.PaperBounds().height);
    bool complete = true;
    // The view's numbering may start anywhere: first 3 and count 2 prints pages 3 and 4.
    for (long page = first; page < first + count; ++page)
    {
        // Cancelling takes effect between pages; a page already being drawn is finished.
        if (m_cancelled.load())
        {
            complete = false;
            break;
        }
        // Starting the painter has opened the first page, so a new one is asked for only from the
        // second on.
        if (page != first && !printer.newPage())
        {
            complete = false;
            break;
        }
        const PrintRect rect = m_view.RectForPage(page);
        // The save and restore pair keeps one page's clip, and any painter state the view leaves
        // behind, from reaching the next page.
        painter.save();
        painter.setClipRect(context.YUpRect(rect.x, rect.y, rect.width, rect.height));
        {
            CurrentContextScope current(&context);
            m_view.DrawRect(rect);
        }
        painter.restore();
        // fetch_add returns the count before this page, hence the extra one.
        const long done = m_pagesDone.fetch_add(1) + 1;
        if (m_onPage)
            m_onPage(done, count);
    }
    // A cancel during the last page comes after the loop's final check, so it is caught here.
    complete = complete && !m_cancelled.load();
    // Must come before the rename, because Qt finishes writing the PDF when painting ends.
    painter.end();
    if (!toFile)
        return complete;
    if (!complete || RenameIntoPlace(temporary, target) != 0)
    {
        discard();
        return false;
    }
    ::close(fd);
    return true;
}

// The file is looked for in order: the one named in the dialog, the printer's fixed path, then a
// save panel. Backing out of either panel returns false with nothing printed.
bool PrintOperation::Run()
{
    m_cancelled.store(false);
    m_pagesDone.store(0);
    // Asked on main: a view's title may come from values that only main reads.
    m_title = m_view.PrintJobTitle();
    // Clears the path an earlier run of the same operation chose, so that this run settles its
    // own.
    m_outputPath.clear();
    if (m_showsPrintPanel)
    {
        bool confirmed = false;
        if (ModalScript::IsArmed())
        {
            confirmed = RunScriptedPanel("PrintPanel", m_info);
        }
        else
        {
            QPrinter printer(QPrinter::HighResolution);
            ConfigurePrinter(printer, m_info);
            const bool toFile = PrinterList::IsVirtualPdfPrinter(m_info.PrinterName());
            if (toFile)
            {
                printer.setOutputFormat(QPrinter::PdfFormat);
                const std::string home = HomeFolder();
                printer.setOutputFileName(QString::fromStdString((home.empty() ? std::string() : home + "/") +
                                                                 PdfNameFor(m_title)));
            }
            QPrintDialog dialog(&printer);
            confirmed = dialog.exec() == QDialog::Accepted;
            if (confirmed)
            {
                FromLayout(printer.pageLayout(), m_info);
                // The dialog's own choice of destination: a file it named, or a system printer.
                if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
                {
                    // The user turned from a system queue to a file inside the dialog. The job
                    // moves to the PDF printer, provided that one is installed.
                    if (!toFile && PrinterList::IsVirtualPdfPrinter(kVirtualPdfName))
                        m_info.SetPrinterName(kVirtualPdfName);
                    if (PrinterList::IsVirtualPdfPrinter(m_info.PrinterName()))
                        m_outputPath = printer.outputFileName().toStdString();
                }
                else if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty())
                {
                    m_info.SetPrinterName(printer.printerName().toStdString());
                }
            }
        }
        if (!confirmed)
            return false;
    }
    if (PrinterList::IsVirtualPdfPrinter(m_info.PrinterName()) && m_outputPath.empty())
    {
        m_outputPath = PrinterList::VirtualPdfOutputPath();
        if (m_outputPath.empty())
        {
            std::optional<std::string> chosen = AskForPdfFile(m_title);
            if (!chosen)
                return false;
            m_outputPath = std::move(*chosen);
        }
    }
    // Without a separate thread the pages are drawn right here, and no progress panel appears.
    if (!m_separateThread)
        return printPages();

    // The progress panel's run serves the main queue, so the worker's posts arrive while it waits.
    struct Progress
    {
        Panel* panel = nullptr;
        ProgressBar* bar = nullptr;
        bool finished = false;
    };
    // Shared with the queued posts, which may run after Run has returned. The pointers do not own,
    // and are cleared at the end so that a late post finds null.
    auto progress = std::make_shared<Progress>();
    std::unique_ptr<Panel> panel = Panel::Create("PrintProgress", {0, 0, 320, 60}, m_title);
    std::unique_ptr<ProgressBar> bar = ProgressBar::Create(panel->ContentView(), {20, 20, 280, 20});
    panel->AddOutlet("m_progressBar", bar->View());
    panel->SetKeyHandler([this](Panel::Key key)
                         {
                             if (key == Panel::Key::escape)
                                 Cancel();
                             return key == Panel::Key::escape;
                         });
    progress->panel = panel.get();
    progress->bar = bar.get();

    // Called on the drawing thread, so it touches no widget itself and only posts to main. Page 1
    // of 4 sets the bar to 25.
    m_onPage = [progress](long done, long count)
    {
        MainThreadQueue::Instance().Post(
            [progress, done, count]
            {
                if (progress->bar != nullptr)
                    progress->bar->SetValue(100.0 * static_cast<double>(done) / static_cast<double>(count));
            });
    };
    // Captured by reference, which holds because the worker is joined before Run returns.
    std::atomic<bool> succeeded{false};
    std::thread worker(
        [this, progress, &succeeded]
        {
            // Linux thread names hold 15 characters plus the terminator; a longer name would be
            // refused, not shortened.
            pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
            succeeded.store(printPages());
            MainThreadQueue::Instance().Post(
                [progress]
                {
                    // Set on main, like the read after RunModal, so it needs no lock. It comes
                    // before StopModal so that the ended run sees the job as finished.
                    progress->finished = true;
                    if (progress->panel != nullptr)
                        progress->panel->StopModal();
                });
        });
    // A run that ends before the worker does was cancelled (Escape, the script, the time limit).
    const long code = panel->RunModal();
    if (!progress->finished || code == kModalResponseAbort)
        Cancel();
    // The join must come before the callback is cleared, since the worker calls it after each
    // page, and before the panel and bar are destroyed.
    worker.join();
    m_onPage = nullptr;
    progress->panel = nullptr;
    progress->bar = nullptr;
    return succeeded.load() && !m_cancelled.load();
}

} // namespace plat
