/*
 * Reads and writes INI settings files kept in GBK, following the Windows rules for sections and
 * keys. Each call reads the whole file into lines: only the first section with a matching name,
 * and the first entry of a key inside it, are used, and names are compared without regard to case.
 * Writes change only the lines they touch, keep every other line and comment, and replace the file
 * as a whole through QSaveFile.
 */
#include "ini_file.h"

#include "app_paths.h"
#include "gbk_text.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// Larger files are not settings files; reading them would only cost memory.
constexpr qint64 kMaxIniBytes = 4 * 1024 * 1024;

std::vector<QByteArray> readLines(const QString& path, bool* ok) {
    std::vector<QByteArray> lines;
    QFile file(path);
    *ok = false;
    // `ok` is false both when the file cannot be opened and when it is larger than 4 MiB. An empty
    // file is read successfully and has no lines.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIniBytes)
        return lines;
    const QByteArray bytes = file.readAll();
    *ok = true;
    qsizetype start = 0;
    while (start < bytes.size()) {
        // "a\r\nb\n" gives the lines "a" and "b". A final newline adds no empty line, because
        // `start` then equals the size and the loop ends.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<QString> sectionName(const QString& line) {
    const QString text = line.trimmed();
    if (!text.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = text.indexOf(u']');
    // A header without ']' still counts: "[main" names the section "main".
    return (close < 0 ? text.mid(1) : text.mid(1, close - 1)).trimmed();
}

struct KeyLine {
    QString key;
    QString value;
};

std::optional<KeyLine> keyLine(const QString& line) {
    const QString text = line.trimmed();
    // Lines starting with ';' are comments, and lines without '=' are ignored. The first '='
    // splits the line, so "a=b=c" has key "a" and value "b=c".
    if (text.isEmpty() || text.startsWith(u';'))
        return std::nullopt;
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine{text.left(eq).trimmed(), text.mid(eq + 1).trimmed()};
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString unquote(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        // Only a matching pair of quotes is removed: "'x'" gives x, while "'x\"" is kept as it is.
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

namespace {

// The entries of the first section named `section`, in file order; empty when the file
// cannot be read.
std::vector<KeyLine> sectionEntries(const QString& file, const QString& section) {
    std::vector<KeyLine> entries;
    bool ok = false;
    // When the file cannot be read there are no lines, so a missing or too-large file gives no
    // entries.
    const std::vector<QByteArray> lines = readLines(localPath(file), &ok);
    bool inSection = false;
    for (const QByteArray& raw : lines) {
        const QString line = decodeGbk(raw);
        if (const auto name = sectionName(line)) {
            // Only the first section of a name counts, as on Windows.
            if (inSection)
                break;
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto entry = keyLine(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace

QString ReadIniString(const QString& file, const QString& section, const QString& key) {
    if (file.isEmpty() || section.isEmpty() || key.isEmpty())
        return {};
    for (const KeyLine& entry : sectionEntries(file, section)) {
        if (sameName(entry.key, key))
            return unquote(entry.value);
    }
    return {};
}

IniValues ReadIniSection(const QString& file, const QString& section) {
    IniValues values;
    if (file.isEmpty() || section.isEmpty())
        return values;
    for (const KeyLine& entry : sectionEntries(file, section)) {
        // A line such as "=x" has an empty key and is skipped.
        if (entry.key.isEmpty())
            continue;
        // The first entry of a key counts, as for ReadIniString.
        const bool seen = std::any_of(values.begin(), values.end(),
                                      [&](const auto& v) { return sameName(v.first, entry.key); });
        if (!seen)
            values.emplace_back(entry.key, unquote(entry.value));
    }
    return values;
}

namespace {

// Puts key=value into the section of `lines`, replacing the first entry of that key
// in the first section of that name, or appending the key (and the section).
void setValue(std::vector<QByteArray>& lines, const QString& section, const QString& key,
              const QString& value) {
    // The new line is written as "key=value" with no blanks, in GBK.
    const QByteArray newLine = encodeGbk(key + u'=' + value);
    std::optional<size_t> sectionLine;
    std::optional<size_t> lastEntry;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString line = decodeGbk(lines[i]);
        if (const auto name = sectionName(line)) {
            if (sectionLine)
                break;
            if (sameName(*name, section)) {
                sectionLine = i;
                // lastEntry starts at the header, so a key added to an empty section goes right
                // after it.
                lastEntry = i;
            }
            continue;
        }
        if (!sectionLine)
            continue;
        // Comment lines also move lastEntry, while blank lines do not, so an appended key follows
        // the section's last text and lands before the blank lines that separate it from the next
        // section.
        if (!line.trimmed().isEmpty())
            lastEntry = i;
        if (const auto entry = keyLine(line); entry && sameName(entry->key, key)) {
            lines[i] = newLine;
            return;
        }
    }
    if (sectionLine) {
        // With "[a]", "x=1", "", "[b]", adding y to a inserts "y=1" after "x=1", at index 2.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*lastEntry + 1), newLine);
    } else {
        lines.push_back(encodeGbk(u'[' + section + u']'));
        lines.push_back(newLine);
    }
}

bool writeValues(const QString& file, const QString& section, const IniValues& values,
                 bool ownerOnly, bool replaceSection = false) {
    if (file.isEmpty() || section.isEmpty())
        return false;
    for (const auto& [key, value] : values) {
        // A single empty key rejects the whole write before the file is touched.
        if (key.isEmpty())
            return false;
    }
    const QString path = localPath(file);
    bool ok = false;
    std::vector<QByteArray> lines = readLines(path, &ok);
    // A file that does not exist simply starts empty. One that exists but cannot be read is
    // refused.
    if (!ok && QFile::exists(path))
        return false;  // unreadable: rewriting it would lose its other lines

    if (replaceSection) {
        // Every entry of the section goes; the header stays where it was.
        bool inSection = false;
        std::erase_if(lines, [&](const QByteArray& raw) {
            const QString line = decodeGbk(raw);
            if (const auto name = sectionName(line)) {
                inSection = sameName(*name, section);
                return false;
            }
            // Entry lines are removed from every section with this name, while comments and
            // headers stay, and the new values then go after the first header.
            return inSection && keyLine(line).has_value();
        });
    }
    for (const auto& [key, value] : values) setValue(lines, section, key, value);

    QByteArray bytes;
    // Every line is written back with CRLF, whatever line ends the file had.
    for (const QByteArray& line : lines) bytes += line + "\r\n";
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Before the first byte: the new file never shows its content to anyone else.
    if (ownerOnly && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves the old file whole.
    out.write(bytes);
    return out.commit();
}

}  // namespace

bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                   const QString& value) {
    // This check makes a call with an empty key fail before anything is read.
    if (key.isEmpty())
        return false;
    return writeValues(file, section, {{key, value}}, false);
}

bool WriteIniValues(const QString& file, const QString& section, const IniValues& values) {
    // These values get a file that only its owner can read and write.
    return writeValues(file, section, values, true);
}

bool WriteIniSection(const QString& file, const QString& section, const IniValues& values) {
    // The section keeps only the given values: its other entries are removed.
    return writeValues(file, section, values, false, true);
}

void WriteIniString(const QString& file, const QString& section, const QString& key,
                    const QString& value) {
    // Failures are silent here by design; WriteIniValue reports them.
    (void)WriteIniValue(file, section, key, value);
}

}  // namespace cookhub
