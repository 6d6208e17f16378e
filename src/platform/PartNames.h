#pragma once
// Hidden names a file is written under beside its final name, shared by the
// program and its stand-in tools (plain C++: the tools do without Qt).
//
// A name is ".zr-<host>-<pid>-<start>-<n>.part", optionally followed by
// ".<ext>" for writers that derive a second file's name from the first by its
// extension. <host> is 8 hex digits of the machine's name (a folder shared
// over the network may hold another machine's names, which are never judged
// here), <start> the process's start time in clock ticks since boot: with the
// pid it tells a running maker from a dead one whose pid was taken again. The name is short
// whatever the final name is, so a final name the file system accepts always
// has a hidden name it accepts too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zr {

struct PartMaker {
    uint32_t host = 0;
    pid_t pid = 0;
    unsigned long long start = 0;

    bool operator==(const PartMaker&) const = default;
};

// This process as its names carry it.
const PartMaker& ThisPartMaker();

// The start time of a process in clock ticks since boot (/proc/<pid>/stat),
// nullopt when it cannot be read.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);

// The maker of a file name of exactly the form above; nullopt for any other name.
std::optional<PartMaker> PartNameMaker(std::string_view fileName);

// Whether the process that made a name may still be running: the same pid
// with the same start time, not yet ended. A process that cannot be looked
// at (another user's, where /proc hides it) counts as running.
bool PartMakerRunning(const PartMaker& maker);

// The name of the form for a maker and counter.
std::string PartName(const PartMaker& maker, unsigned long long counter, std::string_view extension = {});

// A file name of the form made on this machine by a process no longer running.
bool IsStalePartName(std::string_view fileName);

// Removes the regular files of folder whose names are stale part names; the
// number removed.
int RemoveStaleParts(const std::string& folder);

// A new hidden file name (no folder) for a file to be written in folder;
// extension (1 to 4 lower-case letters or digits), when given, follows
// ".part" after a dot. The first name made for a folder removes the stale
// part files there first. Thread-safe.
std::string NewPartName(const std::string& folder, std::string_view extension = {});

} // namespace zr
