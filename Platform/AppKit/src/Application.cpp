#include "plat/Application.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QStyleFactory>
#include <QStyleHints>

#include <cstdlib>
#include <memory>

#include "plat/MainThreadQueue.h"
#include "plat/QtMainThreadBinding.h"

namespace plat
{

namespace
{

struct Made
{
    int argc = 1;
    char name[16] = "tavu-mireal";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QtMainThreadBinding> binding;
};

// Left to the end of the process: widgets of static objects may outlive any earlier point.
Made* g_made = nullptr;

} // namespace

void Application::Ensure()
{
    if (g_made != nullptr)
    {
        return;
    }
    g_made = new Made;
    if (QCoreApplication::instance() == nullptr)
    {
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
        setenv("QT_SCALE_FACTOR", "1", 0);
        g_made->app = std::make_unique<QApplication>(g_made->argc, g_made->argv);
    }
    // A core application made by someone else (headless tools) has no style or fonts to set.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QFont font(FontFamily());
        font.setPixelSize(kDefaultFontPixelSize);
        font.setHintingPreference(QFont::PreferNoHinting);
        QApplication::setFont(font);
    }
    g_made->binding = std::make_unique<QtMainThreadBinding>(MainThreadQueue::Instance());
}

bool Application::Exists()
{
    return g_made != nullptr;
}

int Application::Run()
{
    return QApplication::exec();
}

void Application::Quit(int code)
{
    QCoreApplication::exit(code);
}

void Application::ProcessEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::DeliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double Application::DevicePixelRatio()
{
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

long Application::DoubleClickIntervalMs()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

} // namespace plat
