#pragma once

namespace plat
{

// The process's application object: Qt's widget application, made on demand on the main thread. The
// suite counts one point as one pixel, so the scale stays 1 and the default font is DejaVu Sans by
// pixel size without hinting (an unnamed family resolves to whatever the machine has).
class Application
{
public:
    // Makes the application once per process (later calls do nothing): sets QT_ENABLE_HIGHDPI_SCALING=0
    // and QT_SCALE_FACTOR=1 unless already set, the Fusion style and the default font, and serves the
    // main-thread queue from its loop (the calling thread becomes the queue's main thread).
    static void Ensure();
    static bool Exists();

    // The program's loop; returns the code given to Quit().
    static int Run();
    static void Quit(int code = 0);

    // Main thread: handles the events pending now, then returns (tests and tools; never inside
    // framework waits).
    static void ProcessEvents();
    // Main thread: deletes the objects closed windows and panels left for a loop to delete (outside
    // Run() no loop comes for them).
    static void DeliverDeferredDeletes();

    static const char* FontFamily() { return "DejaVu Sans"; }
    static constexpr int kDefaultFontPixelSize = 13;
    static double DevicePixelRatio();
    static long DoubleClickIntervalMs();
};

} // namespace plat
