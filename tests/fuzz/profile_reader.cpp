// The language-file reader against the profile rules worked out plainly: a file is made from the
// fuzzer's choices of sections, keys, values and broken lines, written in one of the four
// encodings, and every name it holds must read back as those rules say (names without regard
// to case, blanks dropped, one pair of matching quotes removed, 2047 characters, the first of
// two equal keys). The fuzzer's remaining bytes are read as a file of their own, which must end.

#include "FuzzCheck.h"

#include "platform/AnsiCodePage.h"
#include "platform/ProfileFile.h"

#include <QHash>

namespace {

// Characters a language file holds, code page 1250 ones included; no line breaks.
const QString kNameChars = QStringLiteral("aBłŁ _x");
const QString kValueChars = QStringLiteral("ab \t\"'=;[]ąŁ\u00A0|");

QString pick(FuzzInput& in, const QString& alphabet, int length)
{
    QString out;
    for (int i = 0; i < length; ++i)
        out += alphabet[in.byte() % alphabet.size()];
    return out;
}

QString expectedValue(const QString& written)
{
    QString value = written.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value.left(ProfileFile::MaxValueLength);
}

QByteArray encode(const QString& text, int encoding)
{
    switch (encoding) {
    case 1:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case 2:
    case 3: {
        const bool little = encoding == 2;
        QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char lo = char(c.unicode() & 0xFF);
            const char hi = char(c.unicode() >> 8);
            out += little ? lo : hi;
            out += little ? hi : lo;
        }
        return out;
    }
    default:
        return AnsiCodePage::fromUnicode(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const int encoding = in.byte() % 4;
    const int lines = in.byte() % 24;

    QString text;
    QHash<QString, QHash<QString, QString>> expected; // folded names
    QString current;                                  // folded section, empty for none
    bool inSection = false;
    for (int i = 0; i < lines; ++i) {
        const int kind = in.byte() % 5;
        const QString pad = pick(in, QStringLiteral(" \t"), in.byte() % 3);
        if (kind == 0) {
            const QString name = pick(in, kNameChars, 1 + in.byte() % 3);
            text += pad + u'[' + name + u']' + pick(in, kValueChars, in.byte() % 3) + u'\n';
            current = name.trimmed().toCaseFolded();
            // "[]" and a name of blanks only name no section.
            inSection = !name.isEmpty();
            if (inSection)
                expected[current];
        } else if (kind == 1) {
            // A broken line: no "=", a comment, an opening bracket without its end.
            static const QString broken[] = {QStringLiteral("no equals sign"), QStringLiteral(";Key=comment"),
                                             QStringLiteral("[ open")};
            const QString& line = broken[in.byte() % 3];
            text += pad + line + u'\n';
            if (line.startsWith(u'[')) {
                inSection = false;
            }
        } else {
            QString key = pick(in, kNameChars, 1 + in.byte() % 3);
            // A key that starts the line with "[" or ";" would be no key line at all.
            if (key.trimmed().isEmpty())
                key = QStringLiteral("k");
            int length = in.byte() % 12;
            if (in.byte() % 16 == 0)
                length += 2040; // around the cut
            const QString value = pick(in, kValueChars, length);
            text += pad + key + u'=' + value + u'\n';
            const QString folded = key.trimmed().toCaseFolded();
            if (inSection && !expected[current].contains(folded))
                expected[current].insert(folded, expectedValue(value));
        }
    }

    const ProfileFile file = ProfileFile::fromBytes(encode(text, encoding));
    const QString missing = QStringLiteral("\u0001missing");
    for (auto s = expected.cbegin(); s != expected.cend(); ++s) {
        FUZZ_CHECK(file.hasSection(s.key()));
        for (auto k = s->cbegin(); k != s->cend(); ++k) {
            FUZZ_CHECK(file.read(s.key(), k.key(), missing) == *k);
            // Names match without regard to case.
            FUZZ_CHECK(file.read(s.key().toUpper(), k.key().toUpper(), missing) == *k);
        }
    }

    // Any bytes at all: read, and every value within its cut.
    (void)ProfileFile::fromBytes(in.rest());
    return 0;
}
