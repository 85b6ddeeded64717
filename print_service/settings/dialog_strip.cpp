/*
 * The blue title band of the borderless settings windows, and the helper that frames such a
 * window. The strip paints a horizontal gradient behind a caption and a close button. A left press
 * hands the drag to the window system. frameSettingsWindow makes the dialog frameless, on top and
 * fixed-size, styles it by object name and puts the strip first in a column that it returns.
 */
#include "dialog_strip.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace cookhub {

DialogStrip::DialogStrip(const QString& caption, QWidget* parent) : QWidget(parent) {
    setFixedHeight(34);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 4, 0);
    auto* label = new QLabel(caption, this);
    label->setStyleSheet(u"color: white; font-weight: bold; font-size: 14px;"_s);
    close_ = new QToolButton(this);
    close_->setObjectName(u"imgClose"_s);
    close_->setText(u"✕"_s);
    close_->setAutoRaise(true);
    close_->setStyleSheet(
        u"QToolButton { color: white; border: none; padding: 4px 8px; font-size: 14px; }"
        u"QToolButton:hover { background: #d9534f; }"_s);
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(close_);
}

void DialogStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    gradient.setColorAt(1, QColor(0x2f, 0x74, 0xc0));
    p.fillRect(rect(), gradient);
}

void DialogStrip::mousePressEvent(QMouseEvent* event) {
    // The native window handle can be null before the window is shown, hence the check;
    // startSystemMove lets the window manager do the dragging.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

SettingsFrame frameSettingsWindow(QDialog& dialog, const QString& objectName, const QString& title,
                                  const QString& caption, QSize size, const QString& moreStyle) {
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title);
    // Frameless, so the strip stands in for the system title bar and its move and close.
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    dialog.setFixedSize(size);
    dialog.setStyleSheet(
        u"#%1 { background: #f3f6fa; border: 1px solid #1f4e8c; }"_s.arg(objectName) + moreStyle);
    auto* layout = new QVBoxLayout(&dialog);
    // The 1px margin keeps the dialog's border visible around the strip and the content.
    layout->setContentsMargins(1, 1, 1, 1);
    auto* strip = new DialogStrip(caption, &dialog);
    layout->addWidget(strip);
    return {layout, strip};
}

}  // namespace cookhub
