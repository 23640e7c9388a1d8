#pragma once

#include <QString>

#include <functional>

// Qt 6.4's accessibility bridge takes the arguments of every call on the accessibility bus on
// trust: a GetAll of properties, or a method called with fewer arguments than it takes, makes it
// read past them and ends the program, and so does asking a line edit for the word at the end
// of its text. The guard stands in front of the bridge's object and answers such calls itself,
// with an error or with the empty text that lies at the end; every other call goes on to the
// bridge as before.
namespace AccessibilityBridgeGuard {

// The length of the text of the object at a path of the bridge; -1 when it has none.
using TextLength = std::function<int(const QString& path)>;

// Puts the guard in place once the bridge has registered its object on the bus; true when it
// stands there (also when it already did), false while there is no bridge to guard.
bool guard(TextLength textLength);

} // namespace AccessibilityBridgeGuard
