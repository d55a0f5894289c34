#include "BrowserViewManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "GaBrowserView.h"
#include "GfConfiguration.h"
#include "GfControl.h"
#include "MirealSource.h"
#include "XpDebugHooks.h"
#include "XpPathUtil.h"
#include "plat/AtomicFile.h"
#include "plat/Process.h"

namespace
{

using Text = XpStringT<char>;

XpSharedPtr<GfControl> thumbnailControl(const XpSharedPtr<GaBrowserView>& view)
{
    return view;
}

// Starts `program` with the optional file; a refusal only reaches the assertion hook.
void launch(const Text& program, const Text* file)
{
    std::vector<std::string> argv{program.GetBuffer()};
    if (file != nullptr)
        argv.emplace_back(file->GetBuffer());
    const bool started = plat::LaunchDetached(program.GetBuffer(), argv) > 0;
    XP_ASSERT(started);
}

// The image's folder and name without its extension, then ".gax".
Text linkFilePath(const Text& path)
{
    const Text name = XpPathUtil::Concatenate(XpPathUtil::GetFileDir(path), XpPathUtil::GetFileName(path));
    return Text((std::string(name.GetBuffer()) + ".gax").c_str());
}

std::string linkFileText(const Text& path, long version)
{
    // The converter reads a 32-bit number: a larger one is written as the nearest it can hold.
    const long clamped = std::clamp<long>(version, INT32_MIN, INT32_MAX);
    char number[16];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(clamped));
    return std::string("MRCGA:") + path.GetBuffer() + "?Version=" + number;
}

} // namespace

bool BrowserViewManager::contentsBeginExternalDragDrop(const std::vector<PreviewKey>& keys)
{
    const XpSharedPtr<std::vector<PreviewKey>> items(new std::vector<PreviewKey>(keys));
    MirealSource::initWithImageVectorPtr(items)->startDragDropWithView(thumbnailControl(m_view));
    return true;
}

void BrowserViewManager::contentsBeginCopyPaste(const std::vector<PreviewKey>& keys)
{
    const XpSharedPtr<std::vector<PreviewKey>> items(new std::vector<PreviewKey>(keys));
    MirealSource::initWithImageVectorPtr(items)->startCopyPaste(thumbnailControl(m_view));
}

void BrowserViewManager::execMRCKX(const Text& path, long version)
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!settings)
        return;
    const Text converter = settings->m_converterAppPath.get();
    if (converter.IsEmpty())
        return;
    Text file = path;
    if (version >= 0)
    {
        file = linkFilePath(path);
        const std::string text = linkFileText(path, version);
        // A link file that cannot be written goes unnoticed: the converter then finds no file.
        plat::WriteFileAtomically(file.GetBuffer(), text.data(), text.size());
    }
    launch(converter, &file);
}

void BrowserViewManager::execRemote()
{
    const XpSharedPtr<GfConfiguration> settings = configuration();
    if (!settings)
        return;
    const Text remote = settings->m_remoteAppPath.get();
    if (!remote.IsEmpty())
        launch(remote, nullptr);
}
