/*
 * The run-parameter window. It builds one control per paramControls() entry across two tab pages
 * and keeps them in controls_ in that order, so control i always carries values.values[i].
 * shownValues and showValues move values between the controls and a ParamValues. LoadParam and
 * SaveParam pass them to and from the settings file, together with the free-text [Failover] pairs.
 * The save button writes or removes the autostart entry, then the file, and reports every path it
 * could not write.
 */
#include "param_set.h"

#include "autostart.h"
#include "dialog_strip.h"
#include "platform/app_paths.h"
#include "platform/message_box.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace cookhub {

TFParamSet::TFParamSet(const QString& appDir, QWidget* parent, const QString& program)
    : QDialog(parent),
      file_(printSettingsFile(appDir)),
      program_(program.isEmpty() ? QCoreApplication::applicationFilePath() : program) {
    const auto [layout, strip] =
        frameSettingsWindow(*this, u"FParamSet"_s, u"参数设置"_s, u"参数设置"_s, {497, 518});
    // The strip's close picture rejects the dialog, just as 退出 does.
    connect(strip->closePicture(), &QToolButton::clicked, this, &QDialog::reject);

    auto* pages = new QTabWidget(this);
    auto* page = new QWidget(pages);
    pages->addTab(page, u"系统参数"_s);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(28, 24, 28, 24);
    grid->setVerticalSpacing(16);

    // Created in the order the loading walk follows.
    auto box = [&](const ParamControl& control, const QString& caption, int row) {
        auto* check = new QCheckBox(caption, page);
        // The control's key becomes its object name, which is how controls are found by name (the
        // tests use findChild with these keys).
        check->setObjectName(control.key);
        grid->addWidget(check, row, 0, 1, 3);
        // Creation order is the only thing that ties a control to its index in ParamValues, so
        // each box or spin call must use the c[] entry of its position.
        controls_.push_back(check);
    };
    auto spin = [&](const ParamControl& control, const QString& before, const QString& after,
                    int row) {
        auto* field = new QSpinBox(page);
        field->setObjectName(control.key);
        // The spin box enforces the control's range, so a value shown here can never fall outside
        // it.
        field->setRange(control.minimum, control.maximum);
        field->setFixedWidth(90);
        grid->addWidget(new QLabel(before, page), row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(new QLabel(after, page), row, 2);
        controls_.push_back(field);
    };
    const auto& c = paramControls();
    box(c[0], u"系统自动启动"_s, 0);
    spin(c[1], u"刷新时间："_s, u"秒"_s, 1);
    spin(c[2], u"超过"_s, u"分钟后不再打印"_s, 2);
    box(c[3], u"叫起单厨打"_s, 3);
    box(c[4], u"即起单厨打"_s, 4);
    box(c[5], u"叫起出品单厨打"_s, 5);
    box(c[6], u"即起出品单厨打"_s, 6);
    box(c[7], u"写日志"_s, 7);
    box(c[8], u"新单即时出单（不等刷新时间）"_s, 8);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(9, 1);

    // The second page: which printer takes over a station printer that fails, and when
    // a ticket counts as late.
    auto* failoverPage = new QWidget(pages);
    pages->addTab(failoverPage, u"备用打印机"_s);
    auto* failoverGrid = new QGridLayout(failoverPage);
    failoverGrid->setContentsMargins(28, 24, 28, 24);
    failoverGrid->setVerticalSpacing(12);
    // box and spin capture grid and page by reference, so these assignments send the following
    // spin calls to the second page.
    grid = failoverGrid;
    page = failoverPage;
    spin(c[9], u"打印机故障或积单超过"_s, u"秒，自动转到备用打印机"_s, 0);
    spin(c[10], u"入队超过"_s, u"分钟才打印则标注延迟（0 不标注）"_s, 1);
    auto* hint = new QLabel(
        u"每行一台：厨打打印机名=备用打印机名，例如 hot-kitchen=pass-printer。未列出的打印机故障时需手动选择备用打印机。"_s,
        failoverPage);
    hint->setWordWrap(true);
    failoverGrid->addWidget(hint, 2, 0, 1, 4);
    failover_ = new QPlainTextEdit(failoverPage);
    failover_->setObjectName(u"Failover"_s);
    failoverGrid->addWidget(failover_, 3, 0, 1, 4);
    failoverGrid->setColumnStretch(3, 1);
    failoverGrid->setRowStretch(3, 1);
    layout->addWidget(pages, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 8, 12, 12);
    buttons->addStretch();
    auto* save = new QPushButton(u"保存"_s, this);
    save->setObjectName(u"btnSave"_s);
    auto* quit = new QPushButton(u"退出"_s, this);
    quit->setObjectName(u"btnExit"_s);
    buttons->addWidget(save);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &TFParamSet::btnSaveClick);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    // The designed defaults are shown first because LoadParam starts from what is shown: any key
    // the load walk does not reach keeps its design value.
    showValues(ParamValues::designed());
    LoadParam();
}

ParamValues TFParamSet::shownValues() const {
    ParamValues values;
    for (QWidget* control : controls_) {
        // Check boxes count as 1 or 0; any other control is taken to be a spin box.
        if (auto* check = qobject_cast<QCheckBox*>(control))
            values.values.push_back(check->isChecked() ? 1 : 0);
        else
            values.values.push_back(static_cast<QSpinBox*>(control)->value());
    }
    return values;
}

void TFParamSet::showValues(const ParamValues& values) {
    // Stops at whichever is shorter, so a short ParamValues leaves the later controls as they are.
    for (size_t i = 0; i < controls_.size() && i < values.values.size(); ++i) {
        if (auto* check = qobject_cast<QCheckBox*>(controls_[i]))
            check->setChecked(values.values[i] != 0);
        else
            static_cast<QSpinBox*>(controls_[i])->setValue(values.values[i]);
    }
}

void TFParamSet::LoadParam() {
    // Controls the walk does not reach keep what they show.
    ParamValues values = shownValues();
    cookhub::LoadParam(file_, values);
    showValues(values);
    failover_->setPlainText(failoverText(file_));
}

bool TFParamSet::SaveParam() {
    const bool values = cookhub::SaveParam(file_, shownValues());
    // The failover text is written first in this expression, so it is always attempted even when
    // the parameter write failed; the result is true only when both succeed.
    return saveFailoverText(file_, failover_->toPlainText()) && values;
}

void TFParamSet::btnSaveClick() {
    QStringList failedFiles;
    // The values are saved even when the desktop cannot take the entry.
    const bool autostart =
        shownValues().value(u"AutoRun"_s) ? writeAutostartEntry(program_) : removeAutostartEntry();
    if (!autostart)
        failedFiles << autostartEntryPath();
    if (!SaveParam())
        failedFiles << localPath(file_);
    if (!failedFiles.isEmpty()) {
        // Worded as the format window words it. The controls keep what was entered, for
        // another try once the file can be written.
        MessageBox::warning(this, u"警告"_s, u"保存失败，无法写入：\n"_s + failedFiles.join(u'\n'));
        return;
    }
    MessageBox::information(this, u"提示"_s, u"保存成功！请停止服务后重新启动服务生效"_s);
    // Reloading after a successful save makes the window show what is now stored rather than what
    // was typed.
    LoadParam();
}

}  // namespace cookhub
