/*
 * Makes, parses and judges hidden temporary file names carrying their maker's host hash, pid and
 * process start time. NewPartName draws a process-wide counter so each name differs and, the first
 * time a folder is named, sweeps it. The sweep parses each entry with PartNameMaker, asks
 * PartMakerRunning once per pid and start, and unlinks regular files whose maker has ended.
 * Liveness comes from /proc/<pid>/stat, with kill(pid, 0) when the entry is missing. ThisPartMaker
 * is computed once and shared; the set of swept folders is held under a mutex.
 */
#include "PartNames.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr {

namespace {

constexpr std::string_view kPrefix = ".zr-";
constexpr std::string_view kPart = ".part";

uint32_t HostTag()
{
    // One byte is kept back so a truncated name, which gethostname need not terminate, still ends
    // in zero.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    // FNV-1a: short, and the same in every build.
    uint32_t h = 2166136261u;
    for (const char* c = name; *c; ++c)
        h = (h ^ uint8_t(*c)) * 16777619u;
    return h;
}

enum class StatRead { Read, Missing, Unreadable };

struct ProcessStat {
    char state = '?';
    unsigned long long start = 0;
};

StatRead ReadProcessStat(pid_t pid, ProcessStat& out)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", long(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ESRCH ? StatRead::Missing : StatRead::Unreadable;
    char buffer[4096];
    size_t size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer + size, sizeof buffer - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += size_t(got);
        if (size == sizeof buffer)
            break;
    }
    ::close(fd);
    // The command name in parentheses may hold blanks and parentheses: the
    // fields are counted from the last ')'. State is field 3, start field 22.
    const std::string_view line(buffer, size);
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos)
        return StatRead::Unreadable;
    std::string_view rest = line.substr(close + 1);
    // The last ')' closes field 2, the command name, so the first token after it is field 3.
    int field = 2;
    while (!rest.empty()) {
        const size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            break;
        rest.remove_prefix(begin);
        const size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view token = rest.substr(0, end);
        rest.remove_prefix(end);
        ++field;
        if (field == 3) {
            out.state = token.empty() ? '?' : token.front();
        } else if (field == 22) {
            const auto r = std::from_chars(token.data(), token.data() + token.size(), out.start);
            return r.ec == std::errc() ? StatRead::Read : StatRead::Unreadable;
        }
    }
    return StatRead::Unreadable;
}

// A decimal of at most 20 digits without leading zeros, taken from the front of text.
bool TakeNumber(std::string_view& text, unsigned long long& value)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // No leading zeros, so each number has one spelling, the one PartName prints; 20 digits is the
    // longest unsigned long long, and from_chars still refuses a 20-digit value above its maximum.
    if (digits == 0 || digits > 20 || (digits > 1 && text[0] == '0'))
        return false;
    const auto r = std::from_chars(text.data(), text.data() + digits, value);
    if (r.ec != std::errc())
        return false;
    text.remove_prefix(digits);
    return true;
}

bool Take(std::string_view& text, std::string_view what)
{
    if (text.substr(0, what.size()) != what)
        return false;
    text.remove_prefix(what.size());
    return true;
}

bool ValidExtension(std::string_view extension)
{
    if (extension.empty() || extension.size() > 4)
        return false;
    for (char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::atomic<unsigned long long> counter{0};
std::mutex sweptLock;
std::unordered_set<std::string> swept;

} // namespace

const PartMaker& ThisPartMaker()
{
    static const PartMaker self = [] {
        PartMaker m;
        m.host = HostTag();
        m.pid = ::getpid();
        // Start is 0 when /proc cannot be read for this process.
        m.start = ProcessStartTime(m.pid).value_or(0);
        return m;
    }();
    return self;
}

std::optional<unsigned long long> ProcessStartTime(pid_t pid)
{
    ProcessStat stat;
    if (ReadProcessStat(pid, stat) != StatRead::Read)
        return std::nullopt;
    return stat.start;
}

std::string PartName(const PartMaker& maker, unsigned long long n, std::string_view extension)
{
    assert(extension.empty() || ValidExtension(extension));
    char text[96];
    // E.g. host 0x1a2b3c4d, pid 812, start 5000, n 7 give ".zr-1a2b3c4d-812-5000-7.part"; the
    // longest such name is about 71 characters.
    std::snprintf(text, sizeof text, ".zr-%08x-%ld-%llu-%llu.part", unsigned(maker.host), long(maker.pid),
                  maker.start, n);
    std::string name(text);
    if (!extension.empty())
        name.append(1, '.').append(extension);
    return name;
}

std::optional<PartMaker> PartNameMaker(std::string_view name)
{
    // Exactly 8 lower-case hex digits then "-", as %08x writes them.
    if (!Take(name, kPrefix) || name.size() < 9 || name[8] != '-')
        return std::nullopt;
    PartMaker m;
    for (int i = 0; i < 8; ++i) {
        const char c = name[size_t(i)];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        m.host = m.host << 4 | uint32_t(digit);
    }
    name.remove_prefix(9);
    unsigned long long pid = 0, n = 0;
    // A pid of 0 or above INT_MAX is refused, so the cast to pid_t below keeps its value.
    if (!TakeNumber(name, pid) || pid == 0 || pid > INT_MAX || !Take(name, "-") || !TakeNumber(name, m.start)
        || !Take(name, "-") || !TakeNumber(name, n) || !Take(name, kPart))
        return std::nullopt;
    // After ".part" comes either nothing or "." and a valid extension.
    if (!name.empty() && !(Take(name, ".") && ValidExtension(name)))
        return std::nullopt;
    m.pid = pid_t(pid);
    return m;
}

bool PartMakerRunning(const PartMaker& maker)
{
    // This process is running even when its own start time could not be read.
    if (maker == ThisPartMaker())
        return true;
    ProcessStat stat;
    switch (ReadProcessStat(maker.pid, stat)) {
    case StatRead::Read:
        // A zombie has ended; only its parent has not noticed yet.
        if (stat.state == 'Z' || stat.state == 'X' || stat.state == 'x')
            return false;
        // Same pid, another start time: the pid was taken again and the maker has ended.
        return stat.start == maker.start;
    case StatRead::Missing:
        // /proc may hide other users' processes: ask the kernel whether the pid is in use.
        return ::kill(maker.pid, 0) == 0 || errno == EPERM;
    case StatRead::Unreadable:
        break;
    }
    // When in doubt the maker counts as running, so its files are kept.
    return true;
}

bool IsStalePartName(std::string_view fileName)
{
    const std::optional<PartMaker> maker = PartNameMaker(fileName);
    // Another machine's processes cannot be looked at from here.
    return maker && maker->host == ThisPartMaker().host && !PartMakerRunning(*maker);
}

int RemoveStaleParts(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    const int fd = ::dirfd(dir);
    std::vector<std::string> stale;
    // Each maker is looked up once per sweep, however many files it left.
    std::map<std::pair<pid_t, unsigned long long>, bool> running;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<PartMaker> maker = PartNameMaker(entry->d_name);
        if (!maker || maker->host != ThisPartMaker().host)
            continue;
        const auto key = std::make_pair(maker->pid, maker->start);
        auto known = running.find(key);
        if (known == running.end())
            known = running.emplace(key, PartMakerRunning(*maker)).first;
        if (known->second)
            continue;
        struct stat st {};
        // Only regular files go: symbolic links and folders bearing such names stay.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            stale.emplace_back(entry->d_name);
    }
    // Removal waits until reading ends, since which entries readdir still returns after an unlink
    // is unspecified.
    int removed = 0;
    for (const std::string& name : stale)
        if (::unlinkat(fd, name.c_str(), 0) == 0)
            ++removed;
    ::closedir(dir);
    return removed;
}

namespace {

// Sweeps a folder the first time this process makes a name in it.
void SweepOnce(const std::string& folder)
{
    std::string key = folder.empty() ? std::string(".") : folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    bool first = false;
    {
        const std::lock_guard<std::mutex> hold(sweptLock);
        // The insert happens under the lock, the sweep after it, so other threads naming files are
        // not held up by it.
        first = swept.insert(key).second;
    }
    // Other threads may make names in the folder meanwhile: the sweep never
    // takes this process's own files.
    if (first)
        RemoveStaleParts(key);
}

} // namespace

std::string NewPartName(const std::string& folder, std::string_view extension)
{
    SweepOnce(folder);
    // fetch_add gives each call in this process a distinct n, so two threads never get the same
    // name.
    return PartName(ThisPartMaker(), counter.fetch_add(1), extension);
}

} // namespace zr
