// Search benchmark: what a keystroke in the search field costs, at 100, 10,000 and 100,000
// entries of the list shaped like a real user's (BenchList.h). A keystroke is the filter given
// the text typed so far, then the list view (offscreen, set up as the window's: only the Name
// column) brought up to date and painted; the figure is the median over typing each query one
// letter at a time and erasing it again, each step timed on its own.
//
//   keystroke   EntryFilter::setSearchText + the view's update and paint
//                          vs  the least any such filter does: a plain loop over the same
//                              entries' name, address and login held in arrays, each searched
//                              with QString::contains (case aside) for the same text
//   first       the first keystroke on a list just loaded from its file (its rows still in the
//               file's bytes, so the search decodes every one), the median of five loads
//                          vs  the same keystroke once those rows are decoded
//
// The aim is an absolute one too: within a frame of a 60 Hz screen (16 ms) at 10,000 entries.
// With SEARCH_BENCH_SLOW set, every keystroke over 16 ms is named.

#include "gui/EntryFilter.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"
#include "BenchList.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Each query typed a letter at a time, then erased: the texts the filter is given in turn.
std::vector<QString> keystrokes()
{
    const QStringList queries = {QStringLiteral("bank12"), QStringLiteral("poczta.example"), QStringLiteral("logowanie"),
                                 QStringLiteral("KONTO 3"), QStringLiteral("zzq")};
    std::vector<QString> steps;
    for (const QString& query : queries) {
        for (qsizetype n = 1; n <= query.size(); ++n)
            steps.push_back(query.left(n));
        for (qsizetype n = query.size() - 1; n >= 0; --n)
            steps.push_back(query.left(n));
    }
    return steps;
}

struct Columns
{
    std::vector<QString> names, addresses, logins;
};

int plainScan(const Columns& c, const QString& text)
{
    if (text.isEmpty())
        return int(c.names.size());
    int shown = 0;
    for (size_t i = 0; i < c.names.size(); ++i) {
        if (c.names[i].contains(text, Qt::CaseInsensitive) || c.addresses[i].contains(text, Qt::CaseInsensitive) ||
            c.logins[i].contains(text, Qt::CaseInsensitive))
            ++shown;
    }
    return shown;
}

// The list view as the window sets it up: only the Name column, one row a line.
void setUpView(QTableView& view, EntryFilter& filter)
{
    view.setModel(&filter);
    view.horizontalHeader()->hide();
    view.verticalHeader()->hide();
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
    for (int column = 0; column < CredentialEntry::CellCount; ++column)
        view.setColumnHidden(column, column != CredentialEntry::Name);
    view.setColumnWidth(CredentialEntry::Name, 308);
    view.resize(330, 232);
    view.show();
    QCoreApplication::processEvents();
}

double keystroke(EntryFilter& filter, QTableView& view, const QString& text)
{
    QElapsedTimer t;
    t.start();
    filter.setSearchText(text);
    view.repaint();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1000.0;
}

// The first keystroke on a list loaded from its file, and the same once the rows are decoded.
std::pair<double, double> firstKeystroke(const CredentialList& list)
{
    QTemporaryDir folder;
    const QString dataDir = folder.path() + u'/';
    const QString password = QStringLiteral("bench-haslo1");
    if (const Result saved = saveUserFile(list, dataDir, QStringLiteral("bench"), password); !saved)
        qFatal("%s", qPrintable(saved.text()));
    std::vector<double> first, again;
    for (int run = 0; run < 5; ++run) {
        CredentialList loaded;
        if (loadUserFile(loaded, dataDir, QStringLiteral("bench"), password).outcome != UserFileLoad::Outcome::Loaded)
            qFatal("the bench list does not load");
        EntryFilter filter(loaded);
        QTableView view;
        setUpView(view, filter);
        first.push_back(keystroke(filter, view, QStringLiteral("b")));
        (void)keystroke(filter, view, QString());
        again.push_back(keystroke(filter, view, QStringLiteral("b")));
    }
    return {median(first), median(again)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    out << "search_bench on " << QSysInfo::prettyProductName() << ", " << std::thread::hardware_concurrency()
        << " threads; medians in microseconds\n";
    out << "entries  keystroke  (slowest)  plain scan  ratio\n";
    const std::vector<QString> steps = keystrokes();
    for (int entries : {100, 10000, 100000}) {
        BenchList shape;
        makeBenchList(shape, entries);
        CredentialList& list = shape.list;
        Columns columns;
        for (int row = 0; row < list.count(); ++row) {
            columns.names.push_back(list.cell(row, CredentialEntry::Name));
            columns.addresses.push_back(list.cell(row, CredentialEntry::WWW));
            const QString& login = list.cell(row, CredentialEntry::Login);
            columns.logins.push_back(login.mid(login.indexOf(u'=') + 1));
        }

        EntryFilter filter(list);
        QTableView view;
        setUpView(view, filter);

        std::vector<double> typed, scanned;
        volatile int sink = 0;
        // Three rounds; the first warms the caches and is left out.
        for (int round = 0; round < 3; ++round) {
            for (const QString& text : steps) {
                const double a = keystroke(filter, view, text);
                QElapsedTimer t;
                t.start();
                sink = sink + plainScan(columns, text);
                const double b = double(t.nsecsElapsed()) / 1000.0;
                if (qEnvironmentVariableIsSet("SEARCH_BENCH_SLOW") && a > 16000)
                    out << "  slow: " << entries << " '" << text << "' " << a << " us\n";
                if (round > 0) {
                    typed.push_back(a);
                    scanned.push_back(b);
                }
            }
        }
        const double slowest = *std::max_element(typed.begin(), typed.end());
        out << qSetFieldWidth(7) << entries << qSetFieldWidth(0) << "  " << qSetFieldWidth(9) << median(typed)
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(9) << slowest << qSetFieldWidth(0) << "  "
            << qSetFieldWidth(10) << median(scanned) << qSetFieldWidth(0) << "  " << qSetRealNumberPrecision(3)
            << median(typed) / median(scanned) << qSetRealNumberPrecision(6) << '\n';
        const auto [first, decoded] = firstKeystroke(list);
        out << "         first keystroke after a load " << first << " vs " << decoded << " decoded: "
            << qSetRealNumberPrecision(3) << first / decoded << qSetRealNumberPrecision(6) << '\n';
        out.flush();
    }
    return 0;
}
