#pragma once

#include <QApplication>

// The application object: Torvane's name and icon, and no quitting when the last window closes
// (the program lives in the tray).
class TorvaneApplication : public QApplication
{
    Q_OBJECT

public:
    TorvaneApplication(int& argc, char** argv);

};
