#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace molvex::test {

// An Intel HEX data record: ':', length, address, type 00, the data and the record's
// check sum (the two's complement of the sum of its bytes), in upper-case hex.
inline QByteArray hexRecord(int address, const QByteArray &data)
{
    QByteArray bytes;
    bytes += char(data.size());
    bytes += char(address >> 8);
    bytes += char(address & 0xFF);
    bytes += char(0);
    bytes += data;
    int sum = 0;
    for (char c : std::as_const(bytes))
        sum += quint8(c);
    bytes += char(-sum & 0xFF);
    return ":" + bytes.toHex().toUpper();
}

// A firmware file at path: this many data records of 16 bytes at addresses 0, 16, 32, ...,
// byte b of record i being byteAt(i, b), then the end record; CR LF line ends.
inline bool writeHexFile(const QString &path, int records, const std::function<char(int, int)> &byteAt)
{
    QByteArray text;
    for (int i = 0; i < records; ++i) {
        QByteArray data;
        for (int b = 0; b < 16; ++b)
            data += byteAt(i, b);
        text += hexRecord(i * 16, data) + "\r\n";
    }
    text += ":00000001FF\r\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace molvex::test
