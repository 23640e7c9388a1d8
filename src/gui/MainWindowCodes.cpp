// The selected entry's two-factor code: shown with its seconds left while it is on screen, copied
// like a password, and its key added from a pasted text or a picture of a QR code, or removed.
#include "gui/CodeKeyTexts.h"
#include "gui/FileDialogs.h"
#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"
#include "gui/QrCodeReader.h"
#include "gui/SecretClipboard.h"
#include "store/CredentialList.h"
#include "store/ImportReader.h"
#include "store/OneTimeCode.h"

#include <QAction>
#include <QDateTime>
#include <QImageReader>

namespace {

std::optional<OneTimeCodeKey> keyOfRow(const CredentialList& list, int row)
{
    if (row < 0 || row >= list.count() || list.codeKeyOf(row).isEmpty())
        return std::nullopt;
    auto read = readOneTimeCodeKey(list.codeKeyOf(row));
    if (auto* key = std::get_if<OneTimeCodeKey>(&read))
        return std::move(*key);
    return std::nullopt;
}

} // namespace

void MainWindow::connectCodeControls()
{
    codeTimer.setParent(this);
    codeTimer.setObjectName(QStringLiteral("TimerCode"));
    codeTimer.setTimerType(Qt::PreciseTimer);
    codeTimer.setInterval(1000);
    connect(&codeTimer, &QTimer::timeout, this, &MainWindow::showCode);
    connect(&m_list, &CredentialList::currentRowChanged, this, &MainWindow::showCode);
    connect(&m_list, &QAbstractItemModel::modelReset, this, &MainWindow::showCode);
    connect(ui.PageControl, &QTabWidget::currentChanged, this, &MainWindow::showCode);
    connect(ui.BCodeKey, &QPushButton::clicked, this, [this] {
        QString text = ui.ECodeKey->text();
        storeCodeKey(text);
        wipeText(text);
    });
    connect(ui.ECodeKey, &QLineEdit::returnPressed, ui.BCodeKey, &QPushButton::click);
    connect(ui.BCodeQr, &QPushButton::clicked, this, &MainWindow::readCodeKeyPicture);
    connect(ui.BCodeDel, &QPushButton::clicked, this, &MainWindow::removeCodeKey);

    // Beside the other copy commands, cleared as they are.
    MCopyCode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    MCopyCode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ui.TabSheet1->addAction(MCopyCode);
    connect(MCopyCode, &QAction::triggered, this, &MainWindow::copyCode);
    showCode();
}

void MainWindow::showCode()
{
    const int row = m_list.currentRow();
    const std::optional<OneTimeCodeKey> key = isLoggedIn() ? keyOfRow(m_list, row) : std::nullopt;
    ui.BCodeDel->setEnabled(key.has_value());
    MCopyCode->setEnabled(key.has_value());
    // Counted only while someone can see it: the window shown, on the entries' tab.
    const bool onScreen = isVisible() && !isMinimized() && ui.PageControl->currentWidget() == ui.TabSheet1;
    if (!key || !onScreen) {
        codeTimer.stop();
        ui.ECode->clear();
        ui.LCodeLeft->clear();
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const std::optional<QString> code = oneTimeCodeAt(*key, now);
    ui.ECode->setText(code.value_or(QString()));
    ui.LCodeLeft->setText(m_messages.text(Message::CodeSecondsLeft).arg(secondsOfCodeLeft(*key, now)));
    if (!codeTimer.isActive()) {
        // Ticks just after each second turns, so that the count goes down a second at a time.
        const qint64 ms = QDateTime::currentMSecsSinceEpoch() % 1000;
        codeTimer.start(int(1000 - ms) + 5);
        codeTimer.setInterval(1000);
    }
}

void MainWindow::copyCode()
{
    const std::optional<OneTimeCodeKey> key = isLoggedIn() ? keyOfRow(m_list, m_list.currentRow()) : std::nullopt;
    if (!key)
        return;
    if (const std::optional<QString> code = oneTimeCodeAt(*key, QDateTime::currentSecsSinceEpoch()))
        m_clipboard->copy(*code);
}

bool MainWindow::storeCodeKey(const QString& text)
{
    const int row = m_list.currentRow();
    if (!isLoggedIn() || row < 0 || row >= m_list.count())
        return false;
    const auto read = readOneTimeCodeKey(QStringView(text).trimmed());
    if (const auto* problem = std::get_if<CodeKeyProblem>(&read)) {
        showMessage(m_messages.text(Message::CodeKeyRefused).arg(codeKeyProblemText(m_messages, *problem)));
        return false;
    }
    m_list.setCodeKey(row, oneTimeCodeKeyUri(std::get<OneTimeCodeKey>(read)));
    ui.ECodeKey->clear();
    saveListReporting();
    showCode();
    return true;
}

void MainWindow::readCodeKeyPicture()
{
    if (!isLoggedIn() || m_list.currentRow() < 0)
        return;
    const QString file = FileDialogs::pictureFileName(this, m_openDialogTitle);
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        showMessage(m_messages.text(Message::CodeKeyPictureNotRead).arg(file));
        return;
    }
    std::optional<QString> text = readQrCode(picture);
    if (!text) {
        showMessage(m_messages.text(Message::CodeKeyNoQrCode).arg(file));
        return;
    }
    storeCodeKey(*text);
    wipeText(*text);
}

void MainWindow::removeCodeKey()
{
    const int row = m_list.currentRow();
    if (!isLoggedIn() || row < 0 || row >= m_list.count() || m_list.codeKeyOf(row).isEmpty())
        return;
    if (!MessageBoxes::askYesNo(this, m_messages.text(Message::CodeKeyRemoveAsk)))
        return;
    // The question may have waited while the list changed: the key goes from the entry still
    // selected, if it has one.
    const int now = m_list.currentRow();
    if (!isLoggedIn() || now < 0 || now >= m_list.count() || m_list.codeKeyOf(now).isEmpty())
        return;
    m_list.setCodeKey(now, QString());
    saveListReporting();
    showCode();
}
