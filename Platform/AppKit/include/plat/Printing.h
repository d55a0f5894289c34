#pragma once

// Printing: the shared print info (printer, paper, side, margins), the printers the system knows, the
// page-layout and print panels behind the modal script, and the print operation that runs a printable
// view's page loop, on main or on a worker of its own. Every length is in points (1/72 inch) with y
// growing upwards from the paper's lower edge.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat
{

struct PrintRect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const PrintRect&) const = default;
};

enum class PageOrientation
{
    portrait,
    landscape,
};

// A printer, its paper and side. Copies are plain values; the shared instance is the one the dialogs
// edit, on the main thread only.
class PrintInfo
{
public:
    PrintInfo();
    static PrintInfo& Shared();

    const std::string& PrinterName() const { return m_printer; }
    // Also takes the printer's margins (the virtual PDF printer's 18 points, a system printer's own).
    void SetPrinterName(const std::string& name);

    // Paper in its portrait size; the system's name for it when it is a standard size.
    void SetPaperSize(double width, double height);
    double PaperWidth() const { return m_paperWidth; }
    double PaperHeight() const { return m_paperHeight; }
    std::string LocalizedPaperName() const;

    PageOrientation Orientation() const { return m_orientation; }
    void SetOrientation(PageOrientation orientation) { m_orientation = orientation; }

    // Left, bottom, right, top of the oriented paper.
    void SetMargins(double left, double bottom, double right, double top);

    // (0, 0, width, height) of the paper as it lies.
    PrintRect PaperBounds() const;
    // The paper less the margins: what the printer can mark.
    PrintRect ImageableBounds() const;

    bool operator==(const PrintInfo&) const = default;

private:
    std::string m_printer;
    double m_paperWidth = 595.0;
    double m_paperHeight = 842.0;
    PageOrientation m_orientation = PageOrientation::portrait;
    double m_left = 18.0;
    double m_bottom = 18.0;
    double m_right = 18.0;
    double m_top = 18.0;
};

class PrinterList
{
public:
    // The system's printers after the virtual one, when installed; empty on a machine without any.
    static std::vector<std::string> Names();
    // The printer "PDF" writes the pages as a PDF file. It is installed from the start without an output
    // path: each job then asks for its file in a save panel. Installing it with `outputPath` writes every
    // job there without asking (tests; main thread); removing it leaves the system's printers alone.
    static void InstallVirtualPdfPrinter(const std::string& outputPath);
    static void RemoveVirtualPrinters();
    static bool IsVirtualPdfPrinter(const std::string& name);
    static std::string VirtualPdfOutputPath();
};

// The scripted form of the two panels: NativeHandle() is the PrintInfo* the panel edits;
// AnswerPaths (any) confirms, Cancel cancels.
// The page-layout panel on `info`: true when the user confirmed (the info then holds the choice).
class PageLayoutPanel
{
public:
    static bool RunModal(PrintInfo& info);
};

// What a print operation prints. Page numbers count from 1; rectangles are page points.
class PrintableView
{
public:
    virtual ~PrintableView() = default;
    // False: the operation asks for one page.
    virtual bool KnowsPageRange(long& first, long& count) = 0;
    // The area of the view that page `page` shows; called before its DrawRect, on the page loop's thread.
    virtual PrintRect RectForPage(long page) = 0;
    // Draws into the current drawing context, which reports IsPrinting() and whose y-up height is the
    // paper's; clipped to `rect`.
    virtual void DrawRect(const PrintRect& rect) = 0;
    // Asked once, on main, when the operation runs.
    virtual std::string PrintJobTitle() { return std::string(); }
};

class PrintOperation
{
public:
    // Both must outlive Run().
    PrintOperation(PrintableView& view, const PrintInfo& info);
    ~PrintOperation();
    PrintOperation(const PrintOperation&) = delete;
    PrintOperation& operator=(const PrintOperation&) = delete;

    void SetShowsPrintPanel(bool show) { m_showsPrintPanel = show; }
    // With a separate thread the pages are drawn on a worker named `threadName` while main runs a modal
    // progress panel ("PrintProgress") whose Cancel button cancels.
    void SetCanSpawnSeparateThread(bool spawn, const std::string& threadName = "Print");

    // Main thread. True when every page went out (for the PDF printer: the file is in place). A cancel,
    // a refused panel (the PDF printer's save panel too) or a failure leaves any earlier file at the
    // output path as it was.
    bool Run();
    // Any thread: stops before the next page.
    void Cancel() { m_cancelled.store(true); }
    bool IsCancelled() const { return m_cancelled.load(); }
    // Pages drawn so far; any thread.
    long PagesDone() const { return m_pagesDone.load(); }

private:
    bool printPages();

    PrintableView& m_view;
    PrintInfo m_info;
    bool m_showsPrintPanel = false;
    bool m_separateThread = false;
    std::string m_threadName = "Print";
    std::string m_title;
    std::string m_outputPath; // the PDF printer's file for this job
    std::atomic<bool> m_cancelled{false};
    std::atomic<long> m_pagesDone{0};
    std::atomic<long> m_pageCount{0};
    std::function<void(long done, long count)> m_onPage;
};

} // namespace plat
