#include "SingleInstance.h"
#include "Startup.h"
#include "TorvaneApplication.h"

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
    program.start();
    return app.exec();
}
