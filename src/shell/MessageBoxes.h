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

void setNextAnswer(QMessageBox::StandardButton answer);
// Drops an answer no box has used; true when there was one (so no box was shown).
bool takeUnusedAnswer();
// The text of the last box answered through setNextAnswer.
QString lastAnsweredText();

} // namespace MessageBoxes
