// The template designer's text editor: the template's text with its line numbers in a
// gutter, the current line's number in bold, so that "line 14" of an error is found at
// once.
#pragma once

#include <QPlainTextEdit>

namespace cookhub {

class TemplateEditor : public QPlainTextEdit {
  public:
    explicit TemplateEditor(QWidget* parent);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Gutter;
    int gutterWidth() const;
    void fitGutter();
    void paintGutter(QPaintEvent* event);

    Gutter* gutter_;
};

}  // namespace cookhub
