// The line reader and the command dispatch over arbitrary reads, against the receive rules
// worked out plainly: each arrival is edited as a whole (a backspace takes the byte before it,
// also one of an earlier line end of the same arrival; a tab fills up to a multiple of 8 of the
// buffer, earlier lines of the arrival included), then its lines are taken. So only without
// backspaces and tabs do the lines not depend on how the bytes are split into reads. Each line
// ends with CR LF and holds no byte that editing consumes, and every line dispatches to a
// command whose text keeps to its cut.

#include "FuzzCheck.h"

#include "link/LineCommand.h"
#include "link/LineReader.h"

#include <QRegularExpression>

namespace {

// The rules as they stand, below the receive limit (the fuzzer's inputs are far shorter).
struct PlainReader
{
    QByteArray buffer;
    QList<QByteArray> feed(QByteArrayView bytes)
    {
        for (const char byte : bytes) {
            if (byte == '\b') {
                if (!buffer.isEmpty())
                    buffer.chop(1);
            } else if (byte == '\t') {
                buffer.append(8 - buffer.size() % 8, ' ');
            } else {
                buffer.append(byte);
            }
        }
        QList<QByteArray> lines;
        qsizetype end;
        while ((end = buffer.indexOf("\r\n")) >= 0) {
            lines.append(buffer.first(end + 2));
            buffer.remove(0, end + 2);
        }
        return lines;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // The first bytes choose the sizes of the reads, the rest is what the peer sends.
    QList<int> reads;
    for (int n = in.byte() % 8; n > 0; --n)
        reads << 1 + in.byte() % 64;
    const QByteArray stream = in.rest();

    LineReader whole;
    const QList<QByteArray> wholeLines = whole.feed(stream);

    LineReader pieces;
    PlainReader plain;
    QList<QByteArray> pieceLines;
    QList<QByteArray> plainLines;
    qsizetype pos = 0;
    for (qsizetype i = 0; pos < stream.size(); ++i) {
        const qsizetype n = reads.isEmpty() ? 1 : reads[i % reads.size()];
        const QByteArrayView read = QByteArrayView(stream).sliced(pos, std::min(n, stream.size() - pos));
        pieceLines += pieces.feed(read);
        plainLines += plain.feed(read);
        pos += n;
    }
    if (stream.size() <= LineReader::ReceiveLimit) {
        FUZZ_CHECK(pieceLines == plainLines);
        FUZZ_CHECK(pieces.buffered() == plain.buffer.size());
        FUZZ_CHECK(pieces.limitExceeded() == (plain.buffer.size() > LineReader::LineLimit));
    }
    if (!stream.contains('\b') && !stream.contains('\t')) {
        FUZZ_CHECK(pieceLines == wholeLines);
        FUZZ_CHECK(pieces.buffered() == whole.buffered());
    }

    for (const QByteArray& line : wholeLines) {
        FUZZ_CHECK(line.endsWith("\r\n"));
        FUZZ_CHECK(!line.contains('\b') && !line.contains('\t'));
        const QString text = LineReader::decodeLine(line);
        FUZZ_CHECK(!text.endsWith(u'\r') && !text.endsWith(u'\n'));
        const LineCommand command = LineCommand::parse(text);
        FUZZ_CHECK(command.text.size() <= (command.kind == LineCommand::Url ? 5000 : 1000));
        static const QRegularExpression request(
            QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+ +\\S+ +HTTP/"));
        FUZZ_CHECK(isHttpRequestLine(text) == request.match(text).hasMatch());
    }
    return 0;
}
