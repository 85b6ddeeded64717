/*
 * Keeps either a picture or a message; setting one clears the other. The minimum height follows
 * the scaled picture, so the enclosing scroll area scrolls vertically.
 */
#include "paper_view.h"

#include <QPainter>

#include <algorithm>

namespace cookhub {

void PaperView::setImage(const QImage& image) {
    image_ = image;
    message_.clear();
    fitHeight();
    update();
}

void PaperView::setMessage(const QString& message) {
    image_ = QImage();
    message_ = message;
    fitHeight();
    update();
}

void PaperView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x5b, 0x65, 0x73));
    if (image_.isNull()) {
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(10, 10, -10, -10), Qt::AlignHCenter | Qt::AlignTop, message_);
        return;
    }
    const double scale = scaleFor(width());
    const QSize size(qRound(image_.width() * scale), qRound(image_.height() * scale));
    // Centred horizontally, kMargin below the top, with a shadow offset 3px down and right.
    const QRect target(QPoint((width() - size.width()) / 2, kMargin), size);
    p.fillRect(target.translated(3, 3), QColor(0, 0, 0, 70));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
}

double PaperView::scaleFor(int width) const {
    if (image_.isNull())
        return 1;
    // A 576px-wide image in a 400px pane gives (400-20)/576 ≈ 0.66. The scale never goes below 0.3
    // and never above 1.
    return std::clamp(double(width - 2 * kMargin) / image_.width(), 0.3, 1.0);
}

void PaperView::fitHeight() {
    // Recomputed on every resize too, because the scale depends on the current width.
    const int height =
        image_.isNull() ? 60 : qRound(image_.height() * scaleFor(width())) + 2 * kMargin;
    if (minimumHeight() != height)
        setMinimumHeight(height);
}

}  // namespace cookhub
