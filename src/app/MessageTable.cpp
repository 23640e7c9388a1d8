#include "app/MessageTable.h"

#include "platform/ProfileFile.h"

void MessageTable::reset()
{
    // The program's own texts, word for word (typos included: translations are keyed to them).
    m_texts = {
        QStringLiteral("Stare hasło niepoprawne - wpisz jeszcze raz!"),
        QStringLiteral("Nowe hasło i potwierdzenie nie zgadzają się - wpisz ponownie!"),
        QStringLiteral("Hasło musi się składać z minimum 5 znaków"),
        QStringLiteral("Nieprawidłowe hasło dla zapisanej bazy danych!"),
        QStringLiteral("\nKliknij Tutaj Aby Zarejestrować\n(Wypełnianie Haseł)"),
        QStringLiteral("\nWypełniłem formularz na stronie!"),
        QStringLiteral("Dane zmieniły się - Zapisać nowe?"),
        QStringLiteral("\nDopisałem dane do bazy!"),
        QStringLiteral("\nNowe Hasło Zapisane!\nProgram gotowy do działania!"),
        QStringLiteral("\nKodowana kopia bazy Zapisana!"),
        QStringLiteral("\nKodowana kopia bazy Wczytana!"),
        QStringLiteral("Jest Nowa Wersja  V"),
        QStringLiteral("Masz aktualną wersję programu!"),
        QStringLiteral("Nazwa użytkownika musi składać się z minimum 3 znaków!"),
        QStringLiteral("Jest już taka nazwa użytkownika!"),
        QStringLiteral("\nZmiany Zapisane"),
        QStringLiteral("Czy na pewno usunąć użytkownika i wszystkie jego zapisane hasła?"),
        QStringLiteral("Musisz być zarejestrowany aby wykonać tą operację!"),
        QStringLiteral("\nNowy użytkownik zapisay\nProgram gotowy do działania!"),
        // 19 and 20 were empty in the table; they now say why a name or a password is refused.
        QStringLiteral("Tej nazwy nie można użyć: nie może zawierać znaku \"/\" ani znaków "
                       "sterujących, nie może brzmieć \".\" ani \"..\" i nie może być tak długa."),
        QStringLiteral("Hasło może mieć najwyżej 255 znaków i tylko takie znaki, które program "
                       "potrafi zapisać (polskie i inne litery środkowoeuropejskie)."),
        // 21: the one notice of the upgrade to sealed files.
        QStringLiteral("\nPlik z hasłami jest teraz zapieczętowany: bez hasła głównego nic z niego "
                       "nie odczytasz.\nStarego pliku nie zachowano."),
    };
}

QString MessageTable::key(int number)
{
    return ZeroPadded(number, 2);
}

QString ZeroPadded(int number, int width)
{
    return QString::number(number).rightJustified(width, u' ').replace(u' ', u'0');
}

QString BarsToLineBreaks(QString text)
{
    return text.replace(u'|', u'\n');
}

void MessageTable::readFrom(const ProfileFile& file)
{
    for (int n = 0; n < Count; ++n)
        setText(n, BarsToLineBreaks(file.read(QStringLiteral("Messages"), ZeroPadded(n, 2), QStringLiteral("-"))));
}
