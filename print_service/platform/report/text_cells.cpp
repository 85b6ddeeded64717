// Cell counting and fitting for printer text; see text_cells.h.
#include "text_cells.h"

#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace cookhub::report {

namespace {

constexpr char16_t kReplacement = u'\uFF1F';  // "？", two cells in GBK

// Covers C0 controls, DEL and the C1 range; none of them may reach the printer as a byte.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

}  // namespace

QString printableText(QStringView text) {
    // Text that is all ASCII with no controls is returned as is, with no encoder lookup.
    bool plainAscii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || isControl(c.unicode())) {
            plainAscii = false;
            break;
        }
    }
    if (plainAscii)
        return text.toString();

    // One converter per thread: opening an ICU converter costs far more than using it.
    thread_local QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // An ASCII control becomes a space, so it keeps its single cell and cannot be sent as a
        // command.
        if (c < 0x80) {
            result += isControl(c) ? u' ' : QChar(c);
            continue;
        }
        // C1 controls and the no-break space also become one space.
        if (isControl(c) || c == 0xa0) {
            result += u' ';
            continue;
        }
        if (QChar::isSurrogate(c)) {
            // GBK has nothing beyond the basic plane; a pair is one character.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            result += QChar(kReplacement);
            continue;
        }
        const QChar character(c);
        // A character is kept only if GBK encodes it in exactly two bytes, which keeps the
        // two-cell count true. If the encoder is unavailable, every such character becomes the
        // replacement.
        const QByteArray bytes =
            encoder.isValid() ? QByteArray(encoder(QStringView(&character, 1))) : QByteArray();
        result += bytes.size() == 2 ? character : QChar(kReplacement);
    }
    return result;
}

// This relies on printableText having run first, so that each non-ASCII character is a two-byte
// GBK one.
int textCells(QStringView printable) {
    int cells = 0;
    for (const QChar c : printable) cells += c.unicode() < 0x80 ? 1 : 2;
    return cells;
}

QStringList fitCells(QStringView printable, int cells, bool clip) {
    // A width of at least 2 means a two-cell character always fits an empty piece, so the loop
    // always makes progress.
    cells = std::max(cells, 2);
    QStringList pieces;
    QString current;
    int used = 0;
    for (const QChar c : printable) {
        const int width = c.unicode() < 0x80 ? 1 : 2;
        if (used + width > cells) {
            pieces.append(current);
            // With clip set, only the first piece is returned and the rest of the text is dropped.
            if (clip)
                return pieces;
            current.clear();
            used = 0;
        }
        current += c;
        used += width;
    }
    // Empty input still gives one empty piece, so a cell always produces a line.
    if (!current.isEmpty() || pieces.isEmpty())
        pieces.append(current);
    return pieces;
}

QString alignCells(const QString& printable, int cells, Align align) {
    const int spare = std::max(0, cells - textCells(printable));
    // Center puts the odd spare cell on the right: with 5 spare cells, 2 go before and 3 after.
    // Text wider than the cells gets no padding and is not cut.
    const int before = align == Align::Right ? spare : align == Align::Center ? spare / 2 : 0;
    return QString(before, u' ') + printable + QString(spare - before, u' ');
}

}  // namespace cookhub::report
