#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

// Message boxes titled "Torvane". A test can give the answer of the next box; the box is then
// not shown, and the text it would have shown is kept for the test to read.
namespace MessageBoxes {

void showMessage(QWidget* parent, const QString& text);
// True for Yes.
bool askYesNo(QWidget* parent, const QString& text);

// While the program starts, a box would open a nested event loop in which the start timer and
// sockets run before every window exists. Messages shown meanwhile wait and are shown, in
// order, by releaseHeldMessages(); a question cannot wait and is still asked at once.
// A question with buttons of its own captions, each standing for one of the standard answers
// (which the test seam gives); `details` behind the box's "Show Details" when not empty.
QMessageBox::StandardButton askChoice(QWidget* parent, const QString& text, const QString& details,
                                      const QList<std::pair<QMessageBox::StandardButton, QString>>& buttons);

void holdMessages();
void releaseHeldMessages();
// Ends the hold without showing what waited (a program torn down before it started).
void dropHeldMessages();

void setNextAnswer(QMessageBox::StandardButton answer);
// Drops an answer no box has used; true when there was one (so no box was shown).
bool takeUnusedAnswer();
// The text of the last box answered through setNextAnswer.
QString lastAnsweredText();

} // namespace MessageBoxes
