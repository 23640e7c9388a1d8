#pragma once

// The program with a user and two pages, for the tests that talk to its line server.
#include "ProgramFixture.h"

class LinkUsersTest : public QObject
{
protected:
    std::unique_ptr<ProgramFixture> f;

    MainWindow* form() const { return f->form(); }
    CredentialList& list() const { return f->program->core().list; }
    quint16 port() const { return f->lineServer().port(); }

    // A user who is never asked, with two pages.
    void startNeverAsked()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QVERIFY(form()->isLoggedIn());
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=tajne"), {}, {});
        list().addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/login"), QStringLiteral("id=7"),
                        QStringLiteral("pin=1234"), QStringLiteral("token=x"), QStringLiteral("r=1"));
    }
    // Ewa is asked for her password; she starts logged out.
    void startAsked(const QString& flags)
    {
        f->seedUser(QStringLiteral("Ewa"), flags + QStringLiteral("ewa-12"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        f->start();
        QVERIFY(!form()->isLoggedIn());
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=ewa"),
                        QStringLiteral("pass=1"), {}, {});
        list().addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("id=e"),
                        QStringLiteral("pin=2"), {}, {});
    }
    void logInWithPrompt()
    {
        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        form()->logIn();
        QVERIFY(form()->isLoggedIn());
    }
};
