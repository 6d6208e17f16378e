#pragma once
// The folders a run writes, held against every other run of the program on
// the machine, in any process: an exclusive lock on the folder itself
// (flock), so no file is left behind, and the kernel lets go of it when the
// process ends, killed or not. Holders in this process share a folder.
#include <QString>
#include <optional>
#include <set>
#include <utility>

#include <sys/types.h>

namespace zr {

class FolderClaims {
public:
    FolderClaims() = default;
    ~FolderClaims();
    FolderClaims(const FolderClaims&) = delete;
    FolderClaims& operator=(const FolderClaims&) = delete;

    enum class Result {
        Held,    // this holder has it now (or had it already)
        Busy,    // another process holds it
        NoFolder // nothing to hold: no such folder, or it cannot be opened
    };
    Result claim(const QString& folder);
    void releaseAll();

private:
    std::set<std::pair<dev_t, ino_t>> held_;
};

} // namespace zr
