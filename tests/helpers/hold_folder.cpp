// Holds a folder as a run of the program does while it writes there, until
// it is killed: another run in another process, for the tests of two runs
// over one tree.
//
//   hold_folder <folder>
// Prints "held" once it holds the folder, "busy" when another holds it.
#include "shell/run/Publication.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    zr::Publication run;
    try {
        run.claimFolder(QString::fromLocal8Bit(argv[1]));
    } catch (const zr::FolderBusy&) {
        std::puts("busy");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
