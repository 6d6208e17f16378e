#include "MemoryReserve.h"

#include "platform/InjectedFaults.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <wand/MagickWand.h>

namespace zr {

namespace {

// Room for what a failing cut still allocates: the jobs in flight on every
// worker finish or fail, ImageMagick reports, the cut's files are dropped.
constexpr size_t kReserve = size_t(32) << 20;
// The margin MemoryLeft asks for: more than the cut takes between two checks.
constexpr size_t kMargin = size_t(32) << 20;

// Pages never touched: they count against an address-space limit and, where
// memory is not overcommitted, against the commit limit, and cost nothing else.
void* MapUntouched(size_t size) noexcept
{
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

std::mutex watches;
int depth = 0; // watches alive, under the mutex
std::atomic<void*> reserve{nullptr};
std::atomic<uint64_t> failures{0};
std::atomic<const char*> firstActivity{nullptr};

thread_local uint64_t failuresHere = 0;

InjectedFaults<AllocationSite, size_t(AllocationSite::Count)> allocationFaults;

// After a request failed: whether to try once more, the reserve given back.
bool Retry(size_t size) noexcept
{
    if (size == 0)
        return false; // a block freed by resizing it to nothing
    ++failuresHere;
    if (size >= kReserve)
        return false;
    NoteAllocationFailure();
    return true;
}

void* Acquire(size_t size)
{
    void* p = AllocationFailsAt(AllocationSite::Magick) ? nullptr : std::malloc(size);
    if (!p && Retry(size))
        p = std::malloc(size);
    return p;
}

void* Resize(void* block, size_t size)
{
    void* p = AllocationFailsAt(AllocationSite::Magick) ? nullptr : std::realloc(block, size);
    if (!p && Retry(size))
        p = std::realloc(block, size);
    return p;
}

void* AcquireAligned(const size_t size, const size_t alignment)
{
    void* p = nullptr;
    if (AllocationFailsAt(AllocationSite::Magick) || posix_memalign(&p, alignment, size) != 0)
        p = nullptr;
    if (!p && Retry(size) && posix_memalign(&p, alignment, size) != 0)
        p = nullptr;
    return p;
}

void Release(void* block)
{
    std::free(block);
}

} // namespace

void TuneAllocator()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 8 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        // Each heap reserves its address space whole: under a limit on it,
        // two heaps leave the room to the cut.
        rlimit space{};
        const bool limited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
        mallopt(M_ARENA_MAX, limited ? 2 : int(std::max(2u, std::thread::hardware_concurrency())));
    });
}

MemoryWatch::MemoryWatch(const char* activity)
{
    std::lock_guard lock(watches);
    if (depth++ == 0) {
        firstActivity = nullptr;
        mark_ = failures.load();
        if (void* r = MapUntouched(kReserve))
            reserve = r;
        else
            NoteAllocationFailure(activity);
        return;
    }
    mark_ = failures.load();
}

MemoryWatch::~MemoryWatch()
{
    std::lock_guard lock(watches);
    if (--depth == 0) {
        if (void* r = reserve.exchange(nullptr))
            ::munmap(r, kReserve);
    }
}

bool MemoryWatch::ranOut() const
{
    return failures.load(std::memory_order_relaxed) != mark_;
}

const char* MemoryWatch::activity() const
{
    return firstActivity.load();
}

bool MemoryLeft() noexcept
{
    void* p = MapUntouched(kMargin);
    if (!p)
        return false;
    ::munmap(p, kMargin);
    return true;
}

void NoteAllocationFailure(const char* activity) noexcept
{
    if (void* r = reserve.exchange(nullptr))
        ::munmap(r, kReserve);
    if (activity) {
        const char* none = nullptr;
        firstActivity.compare_exchange_strong(none, activity);
    }
    failures.fetch_add(1);
}

uint64_t MagickAllocationFailuresHere() noexcept
{
    return failuresHere;
}

void WatchMagickAllocations()
{
    SetMagickMemoryMethods(Acquire, Resize, Release);
    SetMagickAlignedMemoryMethods(AcquireAligned, Release);
}

void FailAllocationAt(AllocationSite site, int nth)
{
    allocationFaults.failAt(site, nth);
}

bool AllocationFailsAt(AllocationSite site) noexcept
{
    return allocationFaults.fails(site);
}

} // namespace zr
