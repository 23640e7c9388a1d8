// Saves a generated list the way the program does, under a limit on file size, and reports
// the outcome: "saved" and exit 0, or the error text and exit 1.
//
//   save_under_limit DATADIR USER PASSWORD ENTRIES CELLCHARS LIMITBYTES

#include "store/CredentialList.h"
#include "store/UserDatabase.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7)
        return 2;
    const int entries = args[4].toInt();
    const int cellChars = args[5].toInt();
    const rlim_t limit = args[6].toULongLong();

    CredentialList list;
    for (int i = 0; i < entries; ++i)
        list.addEntry(QStringLiteral("entry %1").arg(i), QString(cellChars, u'w'),
                      QStringLiteral("login=") + QString(cellChars, u'l'), QStringLiteral("pass=x"),
                      {}, {});

    // Past the limit a write fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
        return 3;

    QTextStream out(stdout);
    if (const Result saved = saveUserFile(list, args[1], args[2], args[3]); !saved) {
        out << saved.text() << '\n';
        return 1;
    }
    out << "saved\n";
    return 0;
}
