#pragma once

// What the desktop's accessibility bus (what a screen reader reads) may learn of the program,
// and what it may ask of it:
//  - the text events of a masked field carry the mask, never the typed text: Qt's line edit
//    sends what is typed into a password field key by key, and its text whole when set;
//  - a call whose arguments the accessibility bridge of Qt 6.4 would read past (a GetAll of
//    properties, a method called with fewer arguments than it takes) is refused with an error
//    instead of ending the program: that bridge takes every call's arguments on trust.
namespace AccessibilityGuard {

// Once, right after the application object is made.
void install();

} // namespace AccessibilityGuard
