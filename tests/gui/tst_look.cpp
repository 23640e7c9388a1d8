// How the windows look: every caption of every shipped language fits its control, the main
// window opens inside the screen, and all windows carry Torvane's own icon. Run once at the
// default scale and once with QT_SCALE_FACTOR=2.
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "gui/ChangePasswordDialog.h"
#include "gui/NewUserDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>

namespace {

const QString kIcon = QStringLiteral(":/torvane/torvane.svg");

QString describe(const QString& window, const QObject* part, const QString& text, int need, int room)
{
    return QStringLiteral("%1 %2 \"%3\": needs %4 px, has %5").arg(window, part->objectName(), text).arg(need).arg(room);
}

// A push button's text has the style's button margin and frame on both sides. The style's own
// minimum width of a button is not a question of fitting, so it is left out.
void checkButton(const QString& window, QPushButton* b, const QString& text, QStringList& faults)
{
    const QStyle* s = b->style();
    const int sides = 2 * (s->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                           s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
    const QSize t = b->fontMetrics().size(Qt::TextShowMnemonic, text);
    if (t.width() + sides > b->width())
        faults << describe(window, b, text, t.width() + sides, b->width());
    if (t.height() + sides / 2 > b->height())
        faults << describe(window, b, text, t.height() + sides / 2, b->height()) + QStringLiteral(" (height)");
}

// Indicator, spacing and text, as the style sizes a check box or a radio button.
void checkIndicatorButton(const QString& window, QAbstractButton* b, QStyle::ContentsType type, QStringList& faults)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QSize t = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
    const QSize need = b->style()->sizeFromContents(type, &opt, t, b);
    if (need.width() > b->width())
        faults << describe(window, b, b->text(), need.width(), b->width());
    if (t.height() > b->height())
        faults << describe(window, b, b->text(), t.height(), b->height()) + QStringLiteral(" (height)");
}

void checkLabel(const QString& window, QLabel* l, QStringList& faults)
{
    if (l->text().isEmpty())
        return;
    const QFontMetrics fm = l->fontMetrics();
    const int indent = l->indent() >= 0 ? l->indent() : (l->frameWidth() > 0 ? fm.horizontalAdvance(u'x') / 2 : 0);
    const QRect room = l->contentsRect().adjusted(l->margin() + indent, l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
        // Wrapped at the label's width: no word may stick out, and every line must show.
        const QRect used = fm.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap | l->alignment(), l->text());
        if (used.width() > room.width())
            faults << describe(window, l, l->text(), used.width(), room.width());
        if (used.height() > room.height())
            faults << describe(window, l, l->text(), used.height(), room.height()) + QStringLiteral(" (height)");
        return;
    }
    const QSize t = fm.size(Qt::TextExpandTabs, l->text());
    if (t.width() > room.width())
        faults << describe(window, l, l->text(), t.width(), room.width());
    if (t.height() > room.height())
        faults << describe(window, l, l->text(), t.height(), room.height()) + QStringLiteral(" (height)");
}

void checkGroupBox(const QString& window, QGroupBox* g, QStringList& faults)
{
    if (g->title().isEmpty())
        return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isFlat())
        opt.features |= QStyleOptionFrame::Flat;
    // The style's place for the title, and the text drawn from its start, inside the box.
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const int need = label.left() + g->fontMetrics().size(Qt::TextShowMnemonic, g->title()).width();
    if (!g->rect().contains(label) || need > g->width())
        faults << describe(window, g, g->title(), qMax(need, label.right() + 1), g->width());
}

// All tabs side by side within the bar, none scrolled away, each text inside the room the
// style leaves it within its tab.
void checkTabs(QTabWidget* tabs, QStringList& faults)
{
    QTabBar* bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        QStyleOptionTab opt;
        opt.initFrom(bar);
        opt.rect = bar->tabRect(i);
        opt.text = bar->tabText(i);
        opt.shape = bar->shape();
        opt.position = bar->count() == 1 ? QStyleOptionTab::OnlyOneTab
                       : i == 0              ? QStyleOptionTab::Beginning
                       : i == bar->count() - 1 ? QStyleOptionTab::End
                                               : QStyleOptionTab::Middle;
        if (i == bar->currentIndex())
            opt.state |= QStyle::State_Selected;
        const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, bar);
        const int need = bar->fontMetrics().size(Qt::TextShowMnemonic, opt.text).width();
        if (need > room.width() || opt.rect.right() >= tabs->width())
            faults << describe(QStringLiteral("Panel"), tabs->widget(i), opt.text, need, room.width()) +
                          QStringLiteral(" (tab ends at %1 of %2)").arg(opt.rect.right() + 1).arg(tabs->width());
    }
}

QStringList captionFaults(const QString& window, QWidget* w)
{
    QStringList faults;
    for (QWidget* part : w->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QPushButton*>(part))
            checkButton(window, b, b->text(), faults);
        else if (auto* c = qobject_cast<QCheckBox*>(part))
            checkIndicatorButton(window, c, QStyle::CT_CheckBox, faults);
        else if (auto* r = qobject_cast<QRadioButton*>(part))
            checkIndicatorButton(window, r, QStyle::CT_RadioButton, faults);
        else if (auto* l = qobject_cast<QLabel*>(part))
            checkLabel(window, l, faults);
        else if (auto* g = qobject_cast<QGroupBox*>(part))
            checkGroupBox(window, g, faults);
    }
    return faults;
}

// Not a plain square: the corners are (all but) clear, and the picture has more than one colour.
void checkIconPicture(const QIcon& icon, int size)
{
    // Device pixels: the 16 px a tray gets, whatever the scale.
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(size, size));
    for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
        QVERIFY2(qAlpha(image.pixel(corner)) < 32, qPrintable(QString::number(qAlpha(image.pixel(corner)))));
    QSet<QRgb> opaque;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                opaque.insert(image.pixel(x, y));
    // The tile and the key: at least two solid colours, and most of the picture solid.
    QVERIFY2(opaque.size() >= 2, qPrintable(QString::number(opaque.size())));
    int solid = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            solid += qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(solid > size * size / 2);
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    std::unique_ptr<QTemporaryDir> m_appDir;

    MainWindow* form() const { return f->form(); }
    QList<std::pair<QString, QWidget*>> windows() const
    {
        return {{QStringLiteral("Panel"), form()},
                {QStringLiteral("Password"), f->prompt()},
                {QStringLiteral("NewUser"), f->program->newUserDialog()},
                {QStringLiteral("ChangePass"), f->program->changePassDialog()}};
    }

private slots:
    void init()
    {
        f = std::make_unique<ProgramFixture>();
        f->start();
        // The shipped language files, in a program folder of this test's own.
        m_appDir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_appDir->path() + QStringLiteral("/LANG")));
        const QDir shipped(QStringLiteral(SOURCE_LANG_DIR), QStringLiteral("*.ini"));
        for (const QString& file : shipped.entryList())
            QVERIFY(QFile::copy(shipped.filePath(file), m_appDir->path() + QStringLiteral("/LANG/") + file));
        f->state().AppDir = m_appDir->path() + u'/';
    }
    void cleanup()
    {
        f.reset();
        m_appDir.reset();
    }

    void captionsFit_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("built-in") << QString();
        const QDir shipped(QStringLiteral(SOURCE_LANG_DIR), QStringLiteral("*.ini"));
        QVERIFY(shipped.entryList().size() >= 2);
        for (const QString& file : shipped.entryList())
            QTest::newRow(qPrintable(file)) << file.chopped(4);
    }
    void captionsFit()
    {
        QFETCH(QString, language);
        if (!language.isEmpty()) {
            form()->loadLanguage(language);
            QCOMPARE(f->stored(QStringLiteral("Language")).toString(), language);
        }
        // Every tab on screen, whoever is logged in.
        QTabWidget* tabs = control<QTabWidget>(form(), "PageControl");
        for (int i = 0; i < tabs->count(); ++i)
            tabs->setTabVisible(i, true);
        for (const auto& [key, window] : windows())
            window->show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QStringList faults;
        for (const auto& [key, window] : windows())
            faults << captionFaults(key, window);
        checkTabs(control<QTabWidget>(form(), "PageControl"), faults);
        // The users tab's button shows the tray's log-in or log-out text by the state: both fit.
        checkButton(QStringLiteral("Panel"), control<QPushButton>(form(), "BRegister"),
                    control<QAction>(form(), "MRegister0")->text(), faults);
        checkButton(QStringLiteral("Panel"), control<QPushButton>(form(), "BRegister"),
                    control<QAction>(form(), "MRegister1")->text(), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(u'\n' + faults.join(u'\n')));
    }

    void mainWindowOpensInsideTheScreen()
    {
        // Without a tray here the window is on screen from the start.
        QVERIFY(form()->isVisible());
        const QRect area = form()->screen()->availableGeometry();
        const QRect frame = form()->frameGeometry();
        // Where the screen is too small for the fixed window, its title bar stays reachable.
        QVERIFY2(frame.left() >= area.left() && frame.top() >= area.top(),
                 qPrintable(QStringLiteral("%1,%2 in %3,%4").arg(frame.left()).arg(frame.top()).arg(area.left()).arg(area.top())));
        if (frame.width() <= area.width())
            QVERIFY(frame.right() <= area.right());
        if (frame.height() <= area.height())
            QVERIFY(frame.bottom() <= area.bottom());
    }

    void ownIconOnEveryWindow()
    {
        const QIcon icon(kIcon);
        QVERIFY(!icon.isNull());
        checkIconPicture(icon, 16);
        checkIconPicture(icon, 128);
        const QImage expected = icon.pixmap(32).toImage();
        for (const auto& [key, window] : windows())
            QVERIFY2(window->windowIcon().pixmap(32).toImage() == expected, qPrintable(key));
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestLook test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_look.moc"
