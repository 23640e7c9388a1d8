#include "link/LineCommand.h"

#include <QRegularExpression>

LineCommand LineCommand::parse(const QString& line)
{
    struct Prefix
    {
        QStringView text;
        Kind kind;
        qsizetype cut;
    };
    // Case-sensitive, at the very start of the line, in this order.
    static constexpr Prefix prefixes[] = {
        {u"URL:", Url, 5000},      {u"DATAFILLED", DataFilled, 0}, {u"EName:", EName, 1000},
        {u"EWWW:", EWWW, 1000},    {u"ELogin:", ELogin, 1000},     {u"EPass:", EPass, 1000},
        {u"E1:", E1, 1000},        {u"E2:", E2, 1000},
        {u"SITE:", Site, 5000},    {u"PICK:", Pick, 32 + 1 + 5000},
        {u"CODE:", Code, 32 + 1 + 5000},
        {u"CName:", CName, 1000},  {u"CWWW:", CWWW, 1000},     {u"CLogin:", CLogin, 1000},
        {u"COld:", COld, 1000},    {u"CNew:", CNew, 1000},
    };
    for (const Prefix& p : prefixes) {
        if (line.startsWith(p.text))
            return {p.kind, p.cut > 0 ? line.mid(p.text.size(), p.cut) : QString()};
    }
    return {};
}

bool isHttpRequestLine(const QString& line)
{
    // A method token, a target, then the protocol name; no command of the add-on looks so,
    // since each of those has a ":" or a blank-free word first.
    // Every line is tested; nearly none has the protocol name, which is cheap to look for.
    if (!line.contains(u" HTTP/"))
        return false;
    static const QRegularExpression request(
        QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+ +\\S+ +HTTP/"));
    return request.match(line).hasMatch();
}
