#pragma once

// Qt 6.4's accessibility bridge takes the arguments of every call on the accessibility bus on
// trust: a GetAll of properties, or a method called with fewer arguments than it takes, makes it
// read past them and ends the program. The guard stands in front of the bridge's object and
// answers such calls with an error; every other call goes on to the bridge as before.
namespace AccessibilityBridgeGuard {

// Puts the guard in place once the bridge has registered its object on the bus; true when it
// stands there (also when it already did), false while there is no bridge to guard.
bool guard();

} // namespace AccessibilityBridgeGuard
