// Preloaded into a cut's process (LD_PRELOAD): the MagickCore functions the
// program calls that answer with a pointer, one of which is made to answer
// null, as ImageMagick does when it fails.
//
//   ZR_NULL_AT=<function>:<n>   the nth call of that function returns null
//   ZR_NULL_COUNTS=<file>       at exit, "<function> <calls>" a line
//
// Only calls from the program's own code count, and only those that would
// have returned something: ImageMagick calls its own functions too, and an
// index queue of an image without indexes is null anyway. Nothing counts
// until the program calls ZrArmNullResults (the cut begins then).
#include <magick/MagickCore.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

extern "C" {
// Exported by ImageMagick, though its public headers leave it out.
struct _ResizeFilter;
// Declared here so that decltype in REAL can give the wrapper below a function pointer type
// matching the exported function.
_ResizeFilter* AcquireResizeFilter(const Image*, const FilterTypes, const double, const MagickBooleanType,
                                   ExceptionInfo*);
}

namespace {

// Each enumerator indexes both calls and kNames, so this order must match kNames entry for entry;
// kCount sizes both arrays.
enum Function {
    kAcquireExceptionInfo,
    kAcquireImageInfo,
    kAcquireResizeFilter,
    kAcquireVirtualCacheView,
    kCloneImage,
    kGetAuthenticIndexQueue,
    kGetAuthenticPixels,
    kGetCacheViewVirtualIndexQueue,
    kGetCacheViewVirtualPixels,
    kGetVirtualIndexQueue,
    kGetVirtualPixels,
    kImageToBlob,
    kPingImage,
    kQueueAuthenticPixels,
    kReadImage,
    kReadStream,
    kResizeImage,
    kCount
};

// The names ZR_NULL_AT is matched against and the counts file prints, in the order of Function.
const char* const kNames[kCount] = {
    "AcquireExceptionInfo",   "AcquireImageInfo",
    "AcquireResizeFilter",    "AcquireVirtualCacheView",
    "CloneImage",             "GetAuthenticIndexQueue",
    "GetAuthenticPixels",     "GetCacheViewVirtualIndexQueue",
    "GetCacheViewVirtualPixels", "GetVirtualIndexQueue",
    "GetVirtualPixels",       "ImageToBlob",
    "PingImage",              "QueueAuthenticPixels",
    "ReadImage",              "ReadStream",
    "ResizeImage",
};

// Atomic because the cut may call in from several worker threads at once: fetch_add hands each
// counted call its own number.
std::atomic<long> calls[kCount];
// The release store in ZrArmNullResults pairs with the acquire load in Answer, so a thread that
// sees true also sees target, nth and segments as they were set.
std::atomic<bool> armed{false};
// -1 leaves every result untouched and only counts; nth is 1-based.
int target = -1;
long nth = 0;

// The program's own code: the executable segments of the main program.
struct Segment {
    uintptr_t from = 0, to = 0;
};
// At most eight executable segments are kept; later ones are not looked at.
Segment segments[8];
int segmentCount = 0;

// Called by dl_iterate_phdr; returning 1 stops it after the first object. Each loadable executable
// segment is offset by the load address: dlpi_addr 0x5550000, p_vaddr 0x1000, p_memsz 0x2000 gives
// the range [0x5551000, 0x5553000).
int FindProgram(dl_phdr_info* info, size_t, void*)
{
    for (int i = 0; i < info->dlpi_phnum && segmentCount < 8; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_LOAD && (p.p_flags & PF_X))
            segments[segmentCount++] = {info->dlpi_addr + p.p_vaddr, info->dlpi_addr + p.p_vaddr + p.p_memsz};
    }
    return 1; // the first object is the program itself
}

// A half-open range test, so calls ImageMagick makes to its own functions return from inside its
// library and fall outside every segment.
bool FromProgram(const void* returnAddress)
{
    const auto at = reinterpret_cast<uintptr_t>(returnAddress);
    for (int i = 0; i < segmentCount; ++i) {
        if (at >= segments[i].from && at < segments[i].to)
            return true;
    }
    return false;
}

// A null result is passed through uncounted, so it uses up no number. The first counted call gets
// n 1 (fetch_add returns 0); only the call whose n equals nth for the target function gets null,
// and the calls after it get their real results.
template <class T>
T* Answer(Function f, T* result, const void* returnAddress)
{
    if (!result || !armed.load(std::memory_order_acquire) || !FromProgram(returnAddress))
        return result;
    const long n = calls[f].fetch_add(1) + 1;
    return f == target && n == nth ? nullptr : result;
}

// RTLD_NEXT skips this preloaded library and finds the next definition, the one in ImageMagick.
// The process aborts if there is none.
void* Real(const char* name)
{
    void* real = dlsym(RTLD_NEXT, name);
    if (!real) {
        std::fprintf(stderr, "null_results: %s not found\n", name);
        std::abort();
    }
    return real;
}

// Runs as the process exits. Nothing is written unless the counting was armed, and every function
// gets a line, including those with 0 calls.
struct Counts {
    ~Counts()
    {
        const char* path = std::getenv("ZR_NULL_COUNTS");
        FILE* f = path && armed ? std::fopen(path, "w") : nullptr;
        if (!f)
            return;
        for (int i = 0; i < kCount; ++i)
            std::fprintf(f, "%s %ld\n", kNames[i], calls[i].load());
        std::fclose(f);
    }
} counts;

} // namespace

// The function-local static resolves the real function on the wrapper's first call and keeps it
// for every call after.
#define REAL(name) static const auto real = reinterpret_cast<decltype(&name)>(Real(#name))
// Used inside a wrapper, so return address 0 is where the caller called the wrapper, which
// FromProgram then tests.
#define ANSWER(name, ...) Answer(k##name, real(__VA_ARGS__), __builtin_return_address(0))

extern "C" {

// Default visibility lets the program's weak declaration bind here. Both strncmp and the check for
// a terminator at the colon's offset are needed, so the name must match a whole entry:
// "ReadImage:2" selects kReadImage with nth 2, while "Read:2" selects none. A missing colon leaves
// nth 0, and the process aborts.
__attribute__((visibility("default"))) void ZrArmNullResults()
{
    // The segments are recorded before armed is set, so no counted call can test against a partly
    // filled table.
    dl_iterate_phdr(FindProgram, nullptr);
    if (const char* at = std::getenv("ZR_NULL_AT")) {
        const char* colon = std::strchr(at, ':');
        for (int i = 0; colon && i < kCount; ++i) {
            if (std::strncmp(at, kNames[i], size_t(colon - at)) == 0 && kNames[i][colon - at] == 0)
                target = i;
        }
        nth = colon ? std::atol(colon + 1) : 0;
        if (target < 0 || nth < 1) {
            std::fprintf(stderr, "null_results: ZR_NULL_AT=%s names no call\n", at);
            std::abort();
        }
    }
    armed.store(true, std::memory_order_release);
}

// Each wrapper has the exported name and signature, so the preloaded library is bound ahead of
// ImageMagick for these calls, and each wrapper passes the real result through Answer.
ExceptionInfo* AcquireExceptionInfo(void)
{
    REAL(AcquireExceptionInfo);
    return ANSWER(AcquireExceptionInfo);
}

ImageInfo* AcquireImageInfo(void)
{
    REAL(AcquireImageInfo);
    return ANSWER(AcquireImageInfo);
}

_ResizeFilter* AcquireResizeFilter(const Image* image, const FilterTypes filter, const double blur,
                                   const MagickBooleanType cylindrical, ExceptionInfo* exception)
{
    REAL(AcquireResizeFilter);
    return ANSWER(AcquireResizeFilter, image, filter, blur, cylindrical, exception);
}

CacheView* AcquireVirtualCacheView(const Image* image, ExceptionInfo* exception)
{
    REAL(AcquireVirtualCacheView);
    return ANSWER(AcquireVirtualCacheView, image, exception);
}

Image* CloneImage(const Image* image, const size_t columns, const size_t rows, const MagickBooleanType detach,
                  ExceptionInfo* exception)
{
    REAL(CloneImage);
    return ANSWER(CloneImage, image, columns, rows, detach, exception);
}

// The index queues can be null without any failure, and Answer lets those through uncounted.
IndexPacket* GetAuthenticIndexQueue(const Image* image)
{
    REAL(GetAuthenticIndexQueue);
    return ANSWER(GetAuthenticIndexQueue, image);
}

PixelPacket* GetAuthenticPixels(Image* image, const ssize_t x, const ssize_t y, const size_t columns,
                                const size_t rows, ExceptionInfo* exception)
{
    REAL(GetAuthenticPixels);
    return ANSWER(GetAuthenticPixels, image, x, y, columns, rows, exception);
}

const IndexPacket* GetCacheViewVirtualIndexQueue(const CacheView* view)
{
    REAL(GetCacheViewVirtualIndexQueue);
    return ANSWER(GetCacheViewVirtualIndexQueue, view);
}

const PixelPacket* GetCacheViewVirtualPixels(const CacheView* view, const ssize_t x, const ssize_t y,
                                             const size_t columns, const size_t rows, ExceptionInfo* exception)
{
    REAL(GetCacheViewVirtualPixels);
    return ANSWER(GetCacheViewVirtualPixels, view, x, y, columns, rows, exception);
}

const IndexPacket* GetVirtualIndexQueue(const Image* image)
{
    REAL(GetVirtualIndexQueue);
    return ANSWER(GetVirtualIndexQueue, image);
}

const PixelPacket* GetVirtualPixels(const Image* image, const ssize_t x, const ssize_t y, const size_t columns,
                                    const size_t rows, ExceptionInfo* exception)
{
    REAL(GetVirtualPixels);
    return ANSWER(GetVirtualPixels, image, x, y, columns, rows, exception);
}

unsigned char* ImageToBlob(const ImageInfo* info, Image* image, size_t* length, ExceptionInfo* exception)
{
    REAL(ImageToBlob);
    return ANSWER(ImageToBlob, info, image, length, exception);
}

Image* PingImage(const ImageInfo* info, ExceptionInfo* exception)
{
    REAL(PingImage);
    return ANSWER(PingImage, info, exception);
}

PixelPacket* QueueAuthenticPixels(Image* image, const ssize_t x, const ssize_t y, const size_t columns,
                                  const size_t rows, ExceptionInfo* exception)
{
    REAL(QueueAuthenticPixels);
    return ANSWER(QueueAuthenticPixels, image, x, y, columns, rows, exception);
}

Image* ReadImage(const ImageInfo* info, ExceptionInfo* exception)
{
    REAL(ReadImage);
    return ANSWER(ReadImage, info, exception);
}

Image* ReadStream(const ImageInfo* info, StreamHandler stream, ExceptionInfo* exception)
{
    REAL(ReadStream);
    return ANSWER(ReadStream, info, stream, exception);
}

Image* ResizeImage(const Image* image, const size_t columns, const size_t rows, const FilterTypes filter,
                   const double blur, ExceptionInfo* exception)
{
    REAL(ResizeImage);
    return ANSWER(ResizeImage, image, columns, rows, filter, blur, exception);
}

} // extern "C"
