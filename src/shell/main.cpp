#include "SingleInstance.h"
#include "Startup.h"
#include "TorvaneApplication.h"
#include "platform/TorvaneError.h"

int main(int argc, char** argv)
{
    SingleInstance instance;
    if (!instance.tryLock()) {
        // Another Torvane runs in this logon: tell it, and end before any window exists.
        QCoreApplication app(argc, argv);
        SingleInstance::notifyRunningInstance();
        return 0;
    }
    TorvaneApplication app(argc, argv);
    instance.listen();
    Program program;
    QObject::connect(&instance, &SingleInstance::activationRequested, &program,
                     &Program::bringToFront);
    try {
        program.start();
    } catch (const TorvaneError& e) {
        // Before the event loop there is no window to go on with.
        TorvaneApplication::reportError(e.text());
        return 1;
    }
    return app.exec();
}
