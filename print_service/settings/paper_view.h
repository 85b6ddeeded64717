// The template designer's picture of a ticket: the thermal or PDF rendering on a grey
// desk, shrunk to the pane's width when the pane is narrower than the paper (never
// enlarged, so a dot stays a dot), or a message where no picture can be made.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace cookhub {

class PaperView : public QWidget {
  public:
    explicit PaperView(QWidget* parent) : QWidget(parent) {}

    void setImage(const QImage& image);
    void setMessage(const QString& message);

  protected:
    void resizeEvent(QResizeEvent*) override { fitHeight(); }
    void paintEvent(QPaintEvent*) override;

  private:
    static constexpr int kMargin = 10;
    double scaleFor(int width) const;
    void fitHeight();

    QImage image_;
    QString message_;
};

}  // namespace cookhub
