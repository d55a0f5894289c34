/*
 * Supplies 32 by 32 bitmaps for file icons. An empty path or one where nothing exists gets a
 * shared placeholder; any other goes to Qt's icon provider, then to the application style if the
 * provider has nothing, and the icon found is painted into a new bitmap. The placeholder also
 * stands in when that bitmap cannot be created.
 */
#include "plat/Workspace.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <cstring>

namespace plat
{

namespace
{

constexpr int kIconSize = 32;

std::shared_ptr<const Bitmap> ToBitmap(const QIcon& icon)
{
    std::shared_ptr<Bitmap> bitmap(Bitmap::Create(kIconSize, kIconSize, kIconSize * 4, true).release());
    if (!bitmap)
    {
        return nullptr;
    }
    // A null icon still returns a bitmap, just as Create left it, so the caller does not fall back
    // to the placeholder.
    if (!icon.isNull())
    {
        QPainter painter(&bitmap->Image());
        icon.paint(&painter, QRect(0, 0, kIconSize, kIconSize));
    }
    return bitmap;
}

// Drawn by us: the desktop's themes have no common name for a file that is gone.
std::shared_ptr<const Bitmap> MakeMissingIcon()
{
    std::shared_ptr<Bitmap> bitmap(Bitmap::Create(kIconSize, kIconSize, kIconSize * 4, true).release());
    if (!bitmap)
    {
        return nullptr;
    }
    QPainter painter(&bitmap->Image());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 128, 128), 2, Qt::DashLine));
    painter.setBrush(QColor(240, 240, 240));
    // Centred in the 32 pixel square: x runs from 6 to 26, y from 3 to 29, and the cross spans 10
    // to 22.
    painter.drawRect(QRectF(6, 3, 20, 26));
    painter.setPen(QPen(QColor(200, 30, 30), 3));
    painter.drawLine(QPointF(10, 10), QPointF(22, 22));
    painter.drawLine(QPointF(22, 10), QPointF(10, 22));
    return bitmap;
}

} // namespace

std::shared_ptr<const Bitmap> Workspace::MissingFileIcon()
{
    // Drawn on the first call and then shared. A failed creation is kept too, so callers must
    // allow for null.
    static const std::shared_ptr<const Bitmap> icon = MakeMissingIcon();
    return icon;
}

std::shared_ptr<const Bitmap> Workspace::IconForFile(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (path.empty() || !info.exists())
    {
        return MissingFileIcon();
    }
    QFileIconProvider provider;
    QIcon icon = provider.icon(info);
    if (icon.isNull() && QApplication::style() != nullptr)
    {
        // No icon theme (a bare session): the style's own file and folder icons.
        icon = QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    std::shared_ptr<const Bitmap> bitmap = ToBitmap(icon);
    return bitmap ? bitmap : MissingFileIcon();
}

} // namespace plat
