#pragma once

// The widgets of a modal run that a test reads, found by their outlet names.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>

#include "plat/Panel.h"

namespace cptest
{

inline QWidget* Outlet(plat::ModalRun& run, const char* name)
{
    return static_cast<QWidget*>(run.NativeHandle())->findChild<QWidget*>(QString::fromLatin1(name));
}

// The text of a label, or of the first label inside the widget.
inline std::string LabelText(QWidget* widget)
{
    QLabel* label = qobject_cast<QLabel*>(widget);
    if (label == nullptr && widget != nullptr)
        label = widget->findChild<QLabel*>();
    return label != nullptr ? label->text().toStdString() : std::string();
}

} // namespace cptest
