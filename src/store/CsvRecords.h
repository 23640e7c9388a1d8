#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// Records of a CSV text as RFC 4180 has them: fields split by `separator`, a field in double
// quotes may hold separators, doubled quotes and line breaks; records end with CR LF, LF or a
// lone CR. A quote inside a field that does not begin with one is an ordinary character.
struct CsvRecord
{
    int line = 0; // where the record begins, counted from 1
    QStringList fields;
    // Text between a field's closing quote and the next separator or line end (kept in the
    // field): the record is not well-formed.
    bool textAfterQuote = false;
    // An empty line, or one of spaces and tabs only.
    bool isBlank() const;
};

struct CsvReading
{
    std::vector<CsvRecord> records;
    // The line where a quoted field begins that the text never closes (0: none). The records
    // before it are complete; nothing after its beginning is read.
    int unclosedQuoteLine = 0;
};

// At most `maxRecords` records when it is not negative.
CsvReading readCsvRecords(QStringView text, QChar separator, int maxRecords = -1);
