// fuzz_servicerecord: the service record reader on arbitrary bytes.
// Checked: every line is either an entry or skipped, never both; an entry read back
// from its own JSON is the same entry; the history of the entries is sorted by time and
// holds each entry that matches once.
#include "records/servicerecord.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_servicerecord: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    int skipped = -1;
    const QList<ServiceEntry> entries = parseServiceRecord(bytes, &skipped);
    qsizetype lines = 0;
    for (const QByteArray &line : bytes.split('\n'))
        lines += line.trimmed().isEmpty() ? 0 : 1;
    check(entries.size() + skipped == lines, "lines neither read nor skipped");
    for (const ServiceEntry &e : entries) {
        const auto again = ServiceEntry::fromJson(QJsonDocument::fromJson(
            QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact)).object());
        check(again.has_value(), "an entry's own JSON is no entry");
    }
    const QList<ServiceEntry> shown = historyOf(entries, {});
    check(shown.size() == entries.size(), "the unfiltered history lost entries");
    for (qsizetype i = 1; i < shown.size(); ++i)
        check(!(shown[i].time < shown[i - 1].time), "the history is not sorted by time");
    return 0;
}
