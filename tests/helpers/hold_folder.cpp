// Holds a folder as a run of the program does while it writes there, until
// it is killed: another run in another process, for the tests of two runs
// over one tree.
//
//   hold_folder <folder>
// Prints "held" once it holds the folder and waits; otherwise prints "busy"
// (another holds it) or "no folder" (nothing there to hold) and ends with 1.
#include "platform/FolderClaims.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    zr::FolderClaims claims;
    switch (claims.claim(QString::fromLocal8Bit(argv[1]))) {
    case zr::FolderClaims::Result::Held:
        break;
    case zr::FolderClaims::Result::Busy:
        std::puts("busy");
        return 1;
    case zr::FolderClaims::Result::NoFolder:
        std::puts("no folder");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
