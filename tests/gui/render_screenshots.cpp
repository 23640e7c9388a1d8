// Renders every tab of the main window, each dialog and a notice to PNG files, offscreen, for
// review:  render_screenshots DIR
#include "gui/DesktopAlert.h"
#include "gui/Program.h"
#include "store/MasterKey.h"
#include "gui/MainWindow.h"
#include "gui/TorvaneApplication.h"
#include "gui/ChangePasswordDialog.h"
#include "gui/NewUserDialog.h"
#include "gui/PasswordDialog.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // A home of its own, so that rendering touches no real settings or data.
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, QFile::encodeName(home.path() + u'/' + QString::fromLatin1(var)));
    QDir().mkpath(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TORVANE_LINK_PORT", "0");

    TorvaneApplication app(argc, argv);
    (void)initialiseSodium();
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    Program program;
    program.start();
    program.core().list.addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.example.pl/"),
                                 QStringLiteral("login=anna"), QStringLiteral("haslo=tajne"), {}, {});
    program.core().list.addEntry(QStringLiteral("Bank Łódź"), QStringLiteral("https://bank.example.pl/"),
                                 QStringLiteral("user=anna.k"), QStringLiteral("pass=x"), QStringLiteral("pin=1234"),
                                 {});

    QTimer::singleShot(400, [&] {
        MainWindow* form = program.form();
        auto* tabs = form->findChild<QTabWidget*>(QStringLiteral("PageControl"));
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabVisible(i, true);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            if (i == 0) {
                form->selectRow(1);
                form->showEntry(1);
            }
            form->grab().save(outDir + QStringLiteral("/main-tab%1.png").arg(i + 1));
        }
        program.passwordDialog()->grab().save(outDir + QStringLiteral("/password.png"));
        program.newUserDialog()->grab().save(outDir + QStringLiteral("/newuser.png"));
        program.changePassDialog()->grab().save(outDir + QStringLiteral("/changepass.png"));
        // The notice is a window of its own, not one of the main window's children.
        DesktopAlert* notice = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<DesktopAlert*>(top))
                notice = alert;
        }
        notice->showNotice(program.core().messages.text(18));
        QTimer::singleShot(400, [notice, outDir, &app] {
            notice->grab().save(outDir + QStringLiteral("/notice.png"));
            QCoreApplication::exit(0);
        });
    });
    return app.exec();
}
