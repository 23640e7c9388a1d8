#include "app/AppState.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "gui/Program.h"
#include "store/MasterKey.h"
#include "gui/TorvaneApplication.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kUsage =
    "Usage: %s [--help | --version] [Qt options]\n"
    "Torvane, the password manager in the notification area, with its browser link.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Qt's options for graphical programs are passed on to Qt, such as -platform NAME,\n"
    "-display DISPLAY, -style STYLE, -reverse.\n"
    "Torvane runs once per desktop session: a later start brings the running one forward\n"
    "and ends. Settings live in ~/.config/Torvane/, user files in ~/.local/share/Torvane/.\n";

enum class Command { Run, Help, Version, Error };

// The options of QGuiApplication and QApplication, written with one dash; Qt takes two as well.
bool isQtOption(const std::string& option, bool& takesValue)
{
    static const char* const withValue[] = {"-platform", "-platformpluginpath", "-platformtheme",
                                            "-plugin", "-qwindowgeometry", "-qwindowicon",
                                            "-qwindowtitle", "-session", "-display", "-geometry",
                                            "-style", "-stylesheet"};
    static const char* const flags[] = {"-reverse", "-widgetcount"};
    static const char* const joined[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};
    takesValue = false;
    for (const char* name : joined) {
        if (option.rfind(name, 0) == 0)
            return true;
    }
    for (const char* name : flags) {
        if (option == name)
            return true;
    }
    for (const char* name : withValue) {
        if (option == name)
            return takesValue = true;
    }
    return false;
}

// Decides from the arguments alone what this start does: answering an option needs no display,
// no lock and no running instance. Qt's options are left for the application object to take.
Command parseCommandLine(int argc, char** argv, std::string& problem)
{
    Command command = Command::Run;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            command = command == Command::Run ? Command::Help : command;
            continue;
        }
        if (arg == "--version") {
            command = command == Command::Run ? Command::Version : command;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            problem = "unexpected argument \"" + arg + "\"";
            return Command::Error;
        }
        const std::string single = arg.rfind("--", 0) == 0 ? arg.substr(1) : arg;
        bool takesValue = false;
        if (!isQtOption(single, takesValue)) {
            problem = "unknown option \"" + arg + "\"";
            return Command::Error;
        }
        if (takesValue && ++i >= argc) {
            problem = "the option \"" + arg + "\" needs a value";
            return Command::Error;
        }
    }
    return command;
}

} // namespace

int main(int argc, char** argv)
{
    const char* name = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    name = name ? name + 1 : (argc > 0 && argv[0] ? argv[0] : "torvane");
    std::string problem;
    switch (parseCommandLine(argc, argv, problem)) {
    case Command::Help:
        std::printf(kUsage, name);
        return 0;
    case Command::Version:
        std::printf("Torvane %s\n", AppState::VersionText);
        return 0;
    case Command::Error:
        std::fprintf(stderr, "%s: %s\nTry \"%s --help\".\n", name, problem.c_str(), name);
        return 2;
    case Command::Run:
        break;
    }

    SingleInstance instance;
    if (!instance.tryLock()) {
        // Another Torvane runs in this logon: tell it, and end before any window exists.
        QCoreApplication app(argc, argv);
        SingleInstance::notifyRunningInstance();
        return 0;
    }
    // Before any key is made; without it nothing could be opened.
    if (const Result sodium = initialiseSodium(); !sodium) {
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(sodium.text()));
        return 1;
    }
    TorvaneApplication app(argc, argv);
    // Before any window: a signal from here on ends the program through the event loop.
    QuitSignals quitSignals;
    instance.listen();
    Program program;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &program, &Program::quit);
    QObject::connect(&instance, &SingleInstance::activationRequested, &program,
                     &Program::bringToFront);
    program.start();
    return app.exec();
}
