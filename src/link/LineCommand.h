#pragma once

#include <QString>

// What one line of the browser link asks for.
struct LineCommand
{
    enum Kind {
        None, Url, DataFilled, EName, EWWW, ELogin, EPass, E1, E2,
        // The entries of a page's site, and the fill of one of them that the person picked.
        Site, Pick,
        // The current two-factor code of a picked entry of the page's site.
        Code,
        // A password changed on a page's form: CNew sets it off, as E2 does a capture.
        CName, CWWW, CLogin, COld, CNew
    };

    Kind kind = None;
    // The text after the prefix, cut to 5000 characters for Url and Site, to an id, a blank
    // and 5000 for Pick and Code, and to 1000 for the capture and change lines.
    QString text;

    static LineCommand parse(const QString& line);
};

// True for an HTTP request line ("GET /x HTTP/1.1"): a web page made the browser send it, and
// the add-on never speaks HTTP.
bool isHttpRequestLine(const QString& line);
