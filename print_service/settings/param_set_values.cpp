/*
 * Reads and writes the [PrintParam] keys of the print settings file through one table of controls,
 * so the pre-load, loaded and saved values all share one index order. designed() builds the
 * pre-load values from that table. LoadParam overwrites them from the file with rounding, range
 * clamping and two floor corrections, and SaveParam writes each one back as text. value and set
 * find a key by walking the table and the value vector side by side. The [Failover] section is
 * handled separately as "printer=backup" lines, joined when read and split and filtered when
 * written.
 */
#include "param_set_values.h"

#include "platform/ini_file.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// Every parameter key is read from and written to this one section.
const QString kSection = u"PrintParam"_s;
const QString kRefresh = u"cd_stakeout_refresh"_s;
const QString kTimeOut = u"em_notprint_time"_s;

}  // namespace

const std::vector<ParamControl>& paramControls() {
    using Kind = ParamControl::Kind;
    // Built once, on the first call. Its order is the index order of every ParamValues, so
    // inserting a control shifts what each stored slot means. A spin field's fifth number is its
    // designed value.
    static const std::vector<ParamControl> controls = {
        {u"AutoRun"_s, Kind::CheckBox},
        {kRefresh, Kind::SpinField, 0, 1000},
        {kTimeOut, Kind::SpinField, 120, 1000},
        {u"ZqdPrint"_s, Kind::CheckBox},
        {u"JqdPrint"_s, Kind::CheckBox},
        {u"ZqcpdPrint"_s, Kind::CheckBox},
        {u"JqcpdPrint"_s, Kind::CheckBox},
        {u"WriteLog"_s, Kind::CheckBox},
        {u"WakeOnOrder"_s, Kind::CheckBox},
        {u"FailoverSeconds"_s, Kind::SpinField, 10, 3600, 60},
        {u"LateMinutes"_s, Kind::SpinField, 0, 1440, 10},
    };
    return controls;
}

ParamValues ParamValues::designed() {
    ParamValues v;
    for (const ParamControl& control : paramControls())
        v.values.push_back(control.kind != ParamControl::Kind::SpinField ? 0
                           : control.designed != 0                       ? control.designed
                                                                         : control.minimum);
    return v;
}

int ParamValues::value(const QString& key) const {
    const auto& controls = paramControls();
    // Stops at the shorter of the table and the vector, so a short or empty vector gives 0 for any
    // key, as an unknown key does.
    for (size_t i = 0; i < controls.size() && i < values.size(); ++i) {
        if (controls[i].key == key)
            return values[i];
    }
    return 0;
}

void ParamValues::set(const QString& key, int value) {
    const auto& controls = paramControls();
    // An unknown key, or one whose index lies past the end of the vector, changes nothing.
    for (size_t i = 0; i < controls.size() && i < values.size(); ++i) {
        if (controls[i].key == key)
            values[i] = value;
    }
}

QString printSettingsFile(const QString& appDir) {
    return appDir + u"Reports\\Print.ini"_s;
}

void LoadParam(const QString& file, ParamValues& values) {
    const auto& controls = paramControls();
    // Grows a short vector with zeros but keeps its existing entries. Those survive for any spin
    // key the file leaves empty and for every control after a break.
    values.values.resize(controls.size(), 0);
    for (size_t i = 0; i < controls.size(); ++i) {
        const ParamControl& control = controls[i];
        const QString text = ReadIniString(file, kSection, control.key);
        if (control.kind == ParamControl::Kind::CheckBox) {
            // Only the exact text "1" checks a box; anything else, including an empty value,
            // clears it.
            values.values[i] = text == u"1"_s ? 1 : 0;
            continue;
        }
        if (text.isEmpty())
            continue;
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            break;  // a stored value that is not a number ends the walk here
        // The field holds whole numbers within its range, as a spin field does.
        const double clamped =
            std::clamp(std::round(number), double(control.minimum), double(control.maximum));
        values.values[i] = static_cast<int>(clamped);
    }
    // These corrections run after the walk, including one ended early by a bad value.
    if (values.value(kRefresh) <= 0)
        values.set(kRefresh, 3);
    if (values.value(kTimeOut) <= 120)
        values.set(kTimeOut, 120);
}

bool SaveParam(const QString& file, const ParamValues& values) {
    const auto& controls = paramControls();
    bool written = true;
    for (size_t i = 0; i < controls.size() && i < values.values.size(); ++i) {
        const QString text = controls[i].kind == ParamControl::Kind::CheckBox
                                 ? (values.values[i] ? u"1"_s : u"0"_s)
                                 : QString::number(values.values[i]);
        // The other keys are still tried: what can be written is written.
        written = WriteIniValue(file, kSection, controls[i].key, text) && written;
    }
    return written;
}

QString failoverText(const QString& file) {
    QStringList lines;
    // Each entry becomes one line, in the order ReadIniSection returns them; an empty section
    // gives an empty text.
    for (const auto& [printer, backup] : ReadIniSection(file, u"Failover"_s))
        lines << printer + u'=' + backup;
    return lines.join(u'\n');
}

bool saveFailoverText(const QString& file, const QString& text) {
    IniValues pairs;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString printer = line.left(equals).trimmed();
        const QString backup = line.mid(equals + 1).trimmed();
        // Drops lines without '=', lines with an empty side, and lines naming the same printer on
        // both sides (case-sensitive). For example, " P1 = P2 " is kept as P1 and P2.
        if (!printer.isEmpty() && !backup.isEmpty() && printer.compare(backup) != 0)
            pairs.emplace_back(printer, backup);
    }
    // Every kept pair, possibly none, goes to WriteIniSection, and its result is returned.
    return WriteIniSection(file, u"Failover"_s, pairs);
}

}  // namespace cookhub
