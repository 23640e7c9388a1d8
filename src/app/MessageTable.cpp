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
        // 22 to 46: the import.
        QStringLiteral("Torvane nie może zaimportować tego pliku: nie jest żadnym z eksportów, które "
                       "potrafi odczytać (pliki CSV przeglądarek opartych na Chromium, Firefoksa, "
                       "KeePassXC i Bitwardena, niezaszyfrowany JSON Bitwardena oraz własny plik CSV "
                       "Torvane). Nic nie zaimportowano."),
        QStringLiteral("Ten eksport jest zaszyfrowany: wyeksportuj dane jeszcze raz bez szyfrowania "
                       "(JSON) i zaimportuj tamten plik. Nic nie zaimportowano."),
        QStringLiteral("Wiersz %1 pliku nie jest tekstem UTF-8: plik jest uszkodzony albo nie jest "
                       "eksportem. Nic nie zaimportowano."),
        QStringLiteral("Pole w cudzysłowie, które zaczyna się w wierszu %1, nie jest zamknięte: plik "
                       "jest uszkodzony. Nic nie zaimportowano."),
        QStringLiteral("Plik nie jest poprawnym JSON-em (bajt %1): jest uszkodzony. Nic nie "
                       "zaimportowano."),
        QStringLiteral("Nie można odczytać pliku: %1"),
        QStringLiteral("Plik jest większy niż jakikolwiek eksport haseł (ponad 64 MiB). Nic nie "
                       "zaimportowano."),
        QStringLiteral("Nowe pozycje do dodania: %1."),
        QStringLiteral("Już na liście (ten sam adres i login): %1, w tym z innym hasłem: %2. Zostaną "
                       "bez zmian, chyba że wybierzesz aktualizację haseł."),
        QStringLiteral("Pominięte wiersze: %1"),
        QStringLiteral("Wiersz %1: %2"),
        QStringLiteral("Pozycja %1: %2"),
        QStringLiteral("pól: %1, a powinno być %2"),
        QStringLiteral("tekst po cudzysłowie zamykającym pole"),
        QStringLiteral("to nie jest login"),
        QStringLiteral("brak hasła"),
        QStringLiteral("brak nazwy i adresu"),
        QStringLiteral("pole zbyt długie, by je zapisać"),
        QStringLiteral("to samo co w wierszu %1"),
        QStringLiteral("to samo co pozycja %1"),
        QStringLiteral("W tym pliku nie ma nic do zaimportowania."),
        QStringLiteral("Importuj"),
        QStringLiteral("Importuj i zaktualizuj hasła"),
        QStringLiteral("Anuluj"),
        QStringLiteral("\nZaimportowano!\nNowe pozycje: %1, zaktualizowane hasła: %2"),
        // 47 to 56: what the import's entries cannot hold.
        QStringLiteral("Loginy z kilkoma adresami: %1. Każdy z ich %2 adresów będzie osobną pozycją, "
                       "aby wypełniała się każda z tych stron."),
        QStringLiteral("Loginy tylko do aplikacji (android://…): %1. Zostaną zapisane, ale żadna strona "
                       "ich nie wypełni; ich hasła można skopiować z listy."),
        QStringLiteral("Nie zostanie przeniesione (pozycja nie ma na to miejsca), z liczbą loginów, które "
                       "to mają:"),
        QStringLiteral("notatki: %1"),
        QStringLiteral("pola własne: %1"),
        QStringLiteral("Loginy z kodami dwuetapowymi (TOTP): %1. Ich klucze zostaną zapisane razem z nimi."),
        QStringLiteral("obszary uwierzytelniania HTTP (httpRealm): %1"),
        QStringLiteral("ponowne pytanie o hasło główne (reprompt): %1"),
        QStringLiteral("klucze dostępu (passkeys): %1"),
        QStringLiteral("adresy aplikacji obok adresów stron: %1"),
        // 57: under the save offer's question, the login it changes.
        QStringLiteral("Dotyczy loginu: %1"),
        // 58: submitted logins that came while an offer waited and were not stored.
        QStringLiteral("\nNie zapisano przechwyconych logowań: %1.\nPrzyszły, gdy czekała oferta zapisu."),
        // 59 on: two-factor code keys.
        QStringLiteral("Zaimportowane bez klucza kodów dwuetapowych, bo klucz nie daje się odczytać:"),
        QStringLiteral("nie podano klucza"),
        QStringLiteral("to nie jest adres otpauth://totp"),
        QStringLiteral("w adresie nie ma sekretu (secret=)"),
        QStringLiteral("sekret nie jest zapisany w base32"),
        QStringLiteral("nieznany algorytm (znane: SHA1, SHA256, SHA512)"),
        QStringLiteral("liczba cyfr spoza zakresu 6–8"),
        QStringLiteral("okres spoza zakresu 1–300 sekund"),
        QStringLiteral("Klucza kodów dwuetapowych nie zapisano: %1."),
        QStringLiteral("Usunąć klucz kodów dwuetapowych z tej pozycji?"),
        QStringLiteral("Na obrazie %1 nie ma kodu QR. Klucza nie zapisano."),
        QStringLiteral("Nie można odczytać obrazu %1. Klucza nie zapisano."),
        QStringLiteral("jeszcze %1 s"),
    };
}

QString MessageTable::key(int number)
{
    return zeroPadded(number, 2);
}

QString zeroPadded(int number, int width)
{
    return QString::number(number).rightJustified(width, u' ').replace(u' ', u'0');
}

QString barsToLineBreaks(QString text)
{
    return text.replace(u'|', u'\n');
}

void MessageTable::readFrom(const ProfileFile& file)
{
    for (int n = 0; n < Count; ++n)
        setText(n, barsToLineBreaks(file.read(QStringLiteral("Messages"), zeroPadded(n, 2), QStringLiteral("-"))));
}
