#include "store/CsvRecords.h"

namespace {

bool endsField(QChar c, QChar separator)
{
    return c == separator || c == u'\n' || c == u'\r';
}

} // namespace

bool CsvRecord::isBlank() const
{
    if (fields.size() != 1)
        return false;
    for (QChar c : fields.first()) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

CsvReading readCsvRecords(QStringView text, QChar separator, int maxRecords)
{
    CsvReading reading;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int line = 1;
    while (i < n && (maxRecords < 0 || qsizetype(reading.records.size()) < maxRecords)) {
        CsvRecord record;
        record.line = line;
        for (;;) {
            QString field;
            if (text[i] == u'"') {
                const int quoteLine = line;
                ++i;
                for (;;) {
                    const qsizetype quote = text.indexOf(u'"', i);
                    if (quote < 0) {
                        reading.unclosedQuoteLine = quoteLine;
                        return reading;
                    }
                    const QStringView part = text.sliced(i, quote - i);
                    // Line breaks inside the field still count as lines of the file.
                    for (qsizetype k = 0; k < part.size(); ++k) {
                        if (part[k] == u'\n' || (part[k] == u'\r' && (k + 1 == part.size() || part[k + 1] != u'\n')))
                            ++line;
                    }
                    field += part;
                    i = quote + 1;
                    if (i < n && text[i] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    break;
                }
                const qsizetype after = i;
                while (i < n && !endsField(text[i], separator))
                    ++i;
                if (i > after) {
                    record.textAfterQuote = true;
                    field += text.sliced(after, i - after);
                }
            } else {
                const qsizetype start = i;
                while (i < n && !endsField(text[i], separator))
                    ++i;
                field = text.sliced(start, i - start).toString();
            }
            record.fields.append(field);
            if (i < n && text[i] == separator) {
                ++i;
                // A separator at the very end still opens one more (empty) field.
                if (i == n)
                    record.fields.append(QString());
                else
                    continue;
            }
            break;
        }
        if (i < n) {
            i += (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            ++line;
        }
        reading.records.push_back(std::move(record));
    }
    return reading;
}
