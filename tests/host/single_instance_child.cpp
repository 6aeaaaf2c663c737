// Claims the one-instance lock of a folder, then reports on standard output: "claimed" (or
// "refused") once, and "activated" for every later start that asks it to come forward.
// The single-instance test kills it with SIGKILL to leave its lock and socket behind.
#include "single_instance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    talvora::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.claim()) {
        std::puts("refused");
        return 1;
    }
    QObject::connect(&instance, &talvora::SingleInstance::activationRequested, [] {
        std::puts("activated");
        std::fflush(stdout);
    });
    std::puts("claimed");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
