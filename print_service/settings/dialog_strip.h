// The title strip of the borderless settings windows: a caption on a coloured band that
// moves the window when dragged, and a close picture at its right end.
#pragma once

#include <QWidget>

class QDialog;
class QToolButton;
class QVBoxLayout;

namespace cookhub {

class DialogStrip : public QWidget {
  public:
    DialogStrip(const QString& caption, QWidget* parent);
    QToolButton* closePicture() const { return close_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QToolButton* close_;
};

// The frame every settings window shares: borderless, on top, of a fixed `size`, a
// thin border around the pale background (`objectName` names the window for its
// style sheet, `moreStyle` adds to it), and the strip captioned `caption` on top of
// the returned column. The caller connects the strip's close picture.
struct SettingsFrame {
    QVBoxLayout* layout;
    DialogStrip* strip;
};
SettingsFrame frameSettingsWindow(QDialog& dialog, const QString& objectName, const QString& title,
                                  const QString& caption, QSize size,
                                  const QString& moreStyle = {});

}  // namespace cookhub
