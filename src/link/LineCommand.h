#pragma once

#include <QString>

// What one line of the browser link asks for.
struct LineCommand
{
    enum Kind { None, Url, DataFilled, EName, EWWW, ELogin, EPass, E1, E2 };

    Kind kind = None;
    // The text after the prefix, cut to 5000 characters for Url and 1000 for the capture lines.
    QString text;

    static LineCommand parse(const QString& line);
};

// True for an HTTP request line ("GET /x HTTP/1.1"): a web page made the browser send it, and
// the add-on never speaks HTTP.
bool isHttpRequestLine(const QString& line);
