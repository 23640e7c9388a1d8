// The version reply parser, against the position rules worked out plainly (positions from 1,
// 0 for none, copies that stop at the text's end), and against the well-formed reply: the
// server message followed by the version gives exactly those two texts.

#include "FuzzCheck.h"

#include "platform/AnsiCodePage.h"
#include "app/VersionReply.h"

namespace {

int position(const QString& needle, const QString& text)
{
    for (qsizetype i = 0; i + needle.size() <= text.size(); ++i) {
        if (QStringView(text).sliced(i, needle.size()) == needle)
            return int(i) + 1;
    }
    return 0;
}

QString copyOf(const QString& text, int from, int count)
{
    QString out;
    for (int i = std::max(from, 1); i < std::max(from, 1) + count && i <= text.size(); ++i)
        out += text[i - 1];
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reply body is text in the code page.
    const QString reply = AnsiCodePage::toUnicode(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const VersionReply parsed = VersionReply::parse(reply);

    QString s = reply;
    QString message;
    if (s.contains(QStringLiteral("Kom"))) {
        const int h = position(QStringLiteral("#"), s);
        const int k = position(QStringLiteral("Kom="), s);
        message = copyOf(s, k + 4, h - 5);
        s = copyOf(s, h + 1, 255);
    }
    FUZZ_CHECK(parsed.message == message);
    FUZZ_CHECK(parsed.hasVersion == s.contains(QStringLiteral("Ver")));
    if (parsed.hasVersion) {
        const int h = position(QStringLiteral("#"), s);
        const int v = position(QStringLiteral("Ver="), s);
        FUZZ_CHECK(parsed.version == copyOf(s, v + 4, h - 5));
    } else {
        FUZZ_CHECK(parsed.version.isEmpty());
    }

    // The same bytes made into a well-formed reply: a message and a version without "#".
    QString m = reply.left(reply.size() / 2);
    QString ver = reply.mid(reply.size() / 2).left(250);
    m.remove(u'#');
    ver.remove(u'#');
    const VersionReply wellFormed =
        VersionReply::parse(QStringLiteral("Kom=") + m + QStringLiteral("#Ver=") + ver + u'#');
    FUZZ_CHECK(wellFormed.hasVersion);
    FUZZ_CHECK(wellFormed.message == m);
    FUZZ_CHECK(wellFormed.version == ver);
    return 0;
}
