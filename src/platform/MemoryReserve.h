#pragma once
// How a cut notices that memory ran out, and survives long enough to say so.
//
// When an allocation fails, the next ones fail too, and ImageMagick ends the
// process where a small one of its own fails (it cannot report an error
// without memory). So a cut stops taking more while a margin is still left,
// and while it runs a reserve (pages mapped, never touched) stands by: the
// first allocation that fails gives it back, so the allocations that follow
// (ImageMagick's error path, the cut's own unwinding) still succeed, and the
// cut ends with a message instead of the process.
#include <cstddef>
#include <cstdint>

namespace zr {

// Sets the C library's allocator for cutting, once; the first call should
// come before the process starts any thread (the heaps threads made before
// it are kept). Every image is a block of half a megabyte or more, which the
// allocator would map and unmap each time: with many threads each unmapping
// stops them all to flush their address caches, so kept blocks are reused
// instead; larger blocks (a slice's coefficients, whole slices) are mapped,
// so that their memory goes back when they do. There is a heap per core, so
// that the workers seldom wait for each other's heap (two under a limit on
// the address space: each reserves 64 MiB of it); more would only keep what
// idle threads freed.
void TuneAllocator();

// One cut's view of allocation failures. The outermost watch maps the
// reserve and unmaps it (if still there) when it ends; a reserve that cannot
// be made counts as a failure of activity.
class MemoryWatch {
public:
    explicit MemoryWatch(const char* activity);
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    // An allocation failed since this watch began (or the reserve could not
    // be made, so the cut has no room to fail in).
    bool ranOut() const;
    // What was being done at the first failure noted with an activity
    // ("writing a slice"); null when none was named.
    const char* activity() const;

private:
    uint64_t mark_;
};

// True while a margin of memory is left to allocate from: a cut checks it
// before it takes more, so that it stops while the libraries' own small
// allocations (some of which ImageMagick cannot survive failing) still
// succeed. Costs a map and an unmap of pages never touched.
bool MemoryLeft() noexcept;

// Called where an allocation failed (or a thread could not start): gives the
// reserve back and counts the failure. activity, a string literal, names
// what was being done. Safe in any thread and inside C libraries' callbacks.
void NoteAllocationFailure(const char* activity = nullptr) noexcept;

// The allocations ImageMagick makes go through handlers that note a failure
// and try once more with the reserve given back. Failures of requests larger
// than the reserve are left to ImageMagick, which falls back to disk for them.
void WatchMagickAllocations();
// How many of ImageMagick's allocations failed on this thread so far, large
// ones included: a call that fails after one of them ran out of memory.
uint64_t MagickAllocationFailuresHere() noexcept;

// Test hook: the nth allocation (from 1) at a site fails as if memory had run
// out; 0 makes none fail. Disarmed, a site costs one relaxed load. The sites:
// a cut's finest images, its reductions, the samples of a slice's band, the
// blocks a JPEG slice holds (inside libjpeg), a thread's start, and every
// allocation ImageMagick makes.
enum class AllocationSite { Tile, Reduction, SliceRows, SliceBlocks, Thread, Magick, Count };
void FailAllocationAt(AllocationSite site, int nth);
bool AllocationFailsAt(AllocationSite site) noexcept;

} // namespace zr
