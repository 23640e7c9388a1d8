#pragma once

#include <QString>

// Upper case for the letters a to z only: the capture filter and the user submenu have always
// compared so, leaving every other letter as it is.
inline QString upperAsciiLetters(QString text)
{
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return text;
}
