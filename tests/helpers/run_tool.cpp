// Runs one tool through the program's process runner and waits for it, for
// the tests of what becomes of a tool when the program is killed meanwhile.
//
//   run_tool <program> [arguments...]
#include "platform/qt/QtPlatform.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    zr::QtProcessRunner runner;
    return runner.run(args, QString()).started ? 0 : 1;
}
