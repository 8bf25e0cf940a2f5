/*
 * Loads a firmware file as the lines a run sends, and pads numbers with zeros. readFirmwareLines
 * reads at most kFirmwareMaxBytes through readOutsideFile and passes the bytes to
 * splitFirmwareLines. That function first turns UTF-8 or UTF-16 text marked by a byte-order mark
 * into one byte per character, then cuts the bytes into rows at each break.
 */
#include "firmware.h"

#include "link/outsidefile.h"

#include <QStringDecoder>

namespace molvex {

QByteArray padZeros(const QByteArray &text, int width)
{
    constexpr int kZeros = 51;
    QByteArray t = trimControls(text);
    if (t.isEmpty())
        t = "0";
    // "7F" at width 4 gives n = 2 and "007F"; at width 1, n is negative and "7F" comes back as it
    // is.
    const qsizetype n = std::min<qsizetype>(width - t.size(), kZeros);
    if (n <= 0)
        return t;
    return QByteArray(n, '0') + t;
}

FirmwareError splitFirmwareLines(const QByteArray &raw, QList<QByteArray> &lines)
{
    lines.clear();
    QByteArray bytes;
    auto decodeToBytes = [&](QStringDecoder::Encoding encoding, qsizetype bomSize) {
        // UTF-16 needs an even byte count after its two-byte mark; a lone last byte refuses the
        // file before decoding.
        if (encoding != QStringDecoder::Utf8 && (raw.size() - bomSize) % 2 != 0)
            return FirmwareError::BadEncoding; // half a character at the end
        // The whole text is decoded in one call, so hasError() covers any invalid sequence in it.
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(raw).sliced(bomSize));
        if (decoder.hasError())
            return FirmwareError::BadEncoding;
        bytes.resize(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u > 0xFF)
                return FirmwareError::NotOneByte;
            bytes[i] = char(u);
        }
        return FirmwareError::None;
    };
    FirmwareError decoded = FirmwareError::None;
    if (raw.startsWith("\xEF\xBB\xBF"))
        decoded = decodeToBytes(QStringDecoder::Utf8, 3);
    else if (raw.startsWith("\xFF\xFE"))
        decoded = decodeToBytes(QStringDecoder::Utf16LE, 2);
    else if (raw.startsWith("\xFE\xFF"))
        decoded = decodeToBytes(QStringDecoder::Utf16BE, 2);
    else
        bytes = raw;
    if (decoded != FirmwareError::None)
        return decoded;

    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(bytes.mid(start, i - start));
        // CR followed by LF is one break: "A\r\n\r\nB" gives the rows "A", "", "B".
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Bytes after the last break form a final row; a break at the very end adds none.
    if (start < n)
        lines.append(bytes.mid(start));
    // Only an empty file gets here without rows; a file holding just "\n" gives one empty row.
    if (lines.isEmpty())
        return FirmwareError::Empty;
    return FirmwareError::None;
}

FirmwareError readFirmwareLines(const QString &fileName, QList<QByteArray> &lines, QString *whyNot)
{
    lines.clear();
    const std::optional<QByteArray> raw = readOutsideFile(fileName, kFirmwareMaxBytes, whyNot);
    if (!raw)
        return FirmwareError::CannotRead;
    return splitFirmwareLines(*raw, lines);
}

} // namespace molvex
