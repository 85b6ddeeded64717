/*
 * Appends one timestamped, GBK-encoded line per call to CookhubTrace.txt in the app folder,
 * throwing std::runtime_error when the file cannot be opened or written, and formats numbers and
 * times for trace text.
 */
#include "trace.h"

#include "platform/app_paths.h"
#include "platform/gbk_text.h"

#include <QFile>
#include <QLocale>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace cookhub {

void WriteTrace(const QString& appDir, const Clock& clock, const QString& text) {
    QFile file(localPath(appDir + u"CookhubTrace.txt"_s));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("cannot open the trace file: " + file.errorString().toStdString());
    const QByteArray line =
        encodeGbk(formatDateTime(clock.now()) + u"      "_s + text) + QByteArrayLiteral("\r\n");
    // A short write or a failed flush throws, so the caller learns the line was not kept.
    if (file.write(line) != line.size() || !file.flush())
        throw std::runtime_error("cannot write the trace file: " +
                                 file.errorString().toStdString());
}

QString traceNumber(double value) {
    // Fifteen significant digits with trailing zeros dropped: 12.5 gives "12.5" and 55.0 gives
    // "55".
    return QString::number(value, 'g', 15);
}

QString traceTime(const QDateTime& time) {
    // An invalid time yields an empty field.
    if (!time.isValid())
        return {};
    return QLocale::system().toString(time.date(), QLocale::ShortFormat) + u' ' +
           time.time().toString(u"hh:mm:ss"_s);
}

}  // namespace cookhub
