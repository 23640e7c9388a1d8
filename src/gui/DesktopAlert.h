#pragma once

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

class QPropertyAnimation;

// The notice window: frameless, on top, at the bottom right of the work area, 250 x 76, with a
// bold "Torvane" header, the message, and two 21 x 21 image buttons that show images only
// during a save offer. It grows from its centre when shown, shrinks when it closes, and closes by itself after
// its display time. There is at most one on screen: a new notice closes the old one first.
class DesktopAlert : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Width = 250;
    static constexpr int Height = 76;
    static constexpr int DefaultDisplayMs = 5000;

    explicit DesktopAlert(QWidget* parent = nullptr);

    // Closes a notice still on screen (its close handling runs), then shows this one.
    void showNotice(const QString& text, int displayMs = DefaultDisplayMs);
    // `text` as one line of the message: control and format characters (line breaks, the
    // direction marks) as "?", and cut in its middle to the message's width.
    QString asOneLine(QString text) const;
    // Images for the two buttons; null icons leave them blank.
    void setButtonImages(const QIcon& first, const QIcon& second);
    // Closes the notice, shrinking; the close handling runs.
    void dismiss();
    // Closes it at once, without the shrinking.
    void dismissNow();

    bool isShowingNotice() const { return m_showing; }
    QString message() const { return m_message->text(); }
    int displayTime() const { return m_timer.interval(); }
    QToolButton* button(int index) const { return m_buttons[index]; }

signals:
    void noticeShown(const QString& text);
    void messageClicked();
    void buttonClicked(int index);
    // Every close: by time-out, by a button, by a message click or because a new notice came.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect fullGeometry() const;
    void close(bool animated);
    void animateTo(const QRect& from, const QRect& to);

    QLabel* m_header;
    QLabel* m_message;
    QToolButton* m_buttons[2];
    QTimer m_timer;
    QPointer<QPropertyAnimation> m_animation;
    bool m_showing = false;
};
