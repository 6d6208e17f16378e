// The engine's pieces, wired: SourceRows reads each source in turn on the
// decoder thread into TileRows, which fills each cell's rows of finest images
// as long as RowsInFlight leaves room; PyramidNodes reduces every four
// children into their parent and writes them on the workers; at the end each
// file staged under a hidden name takes its own, or goes, as the source's
// read decides. RunProgress shows the texts on the calling thread meanwhile,
// and RunFailure ends the whole run from wherever memory ran out.
#include "GridCut.h"

#include "platform/MemoryReserve.h"
#include "shell/run/Publication.h"
#include "tiling/base/RunFailure.h"
#include "tiling/pyramid/GridWork.h"
#include "tiling/pyramid/PyramidNodes.h"
#include "tiling/pyramid/RowsInFlight.h"
#include "tiling/pyramid/RunProgress.h"
#include "tiling/pyramid/TileRows.h"
#include "tiling/pyramid/WorkerPool.h"
#include "tiling/sources/SourceClaims.h"
#include "tiling/sources/SourceRows.h"

#include <Magick++.h>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <malloc.h>
#include <memory>
#include <system_error>
#include <thread>

namespace zr {

namespace {

using namespace std::chrono_literals;

class Engine {
public:
    Engine(const GridCutRequest& request, const SplitCallbacks& callbacks, const MemoryWatch& memory,
           Publication& publication)
        : request_(request), callbacks_(callbacks), publication_(publication), progress_(request.texts, callbacks),
          failure_(memory, [this] { giveUpAll(); }),
          nodes_(request.options, pool_, failure_),
          // The decoder has a thread of its own and sets the pace: it keeps a core.
          pool_(request.workers > 0 ? request.workers : std::max(1, QThread::idealThreadCount() - 1),
                [this](std::exception_ptr e) { failure_.jobFailed(e); })
    {
        std::vector<QString> staged;
        for (size_t s = 0; s < request.sources.size(); ++s) {
            auto w = std::make_unique<SourceWork>();
            w->source = &request.sources[s];
            w->release = [this](SourceWork& given) { release(given); };
            for (size_t c = 0; c < w->source->cells.size(); ++c) {
                w->cells.push_back(std::make_unique<CellWork>(c, w->source->cells[c]));
                for (const StagedFile& f : w->cells.back()->files)
                    staged.push_back(f.staged);
                if (w->cells.back()->cell->slicePath.size())
                    staged.push_back(w->cells.back()->sliceFile.staged);
            }
            sources_.push_back(std::move(w));
        }
        // Whatever ends the run, what it wrote under hidden names goes with it.
        publication_.stageAlso(staged);
    }

    GridCutResult run()
    {
        std::thread decoder;
        try {
            if (AllocationFailsAt(AllocationSite::Thread))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            decoder = std::thread([this] { decodeAll(); });
        } catch (const std::system_error&) {
            failure_.outOfMemory("starting a thread");
            progress_.decoderDone();
        }
        progress_.whileDecoding([this] {
            tick();
            // A failure noticed by ImageMagick's allocations alone ends the
            // run as well.
            failure_.memoryRanOut();
        });
        if (decoder.joinable())
            decoder.join();
        // The tiles are mostly gone: their memory goes back.
        malloc_trim(0);
        pool_.waitIdle([this] { tick(); }, 30ms);
        tick();
        return collect();
    }

private:
    // The caller's callbacks may fail too (the window could not allocate):
    // the run ends, and this thread still waits for the others and tidies up.
    void tick()
    {
        try {
            progress_.show();
        } catch (const std::bad_alloc&) {
            failure_.outOfMemory(nullptr);
        } catch (const std::exception& e) {
            failure_.fail(e);
        }
        // A stop ends the run as a failure does: nothing waits for rows
        // or places any more, and nothing is published.
        if (progress_.stopRequested())
            failure_.fail(ImageError{QStringLiteral("the run was stopped"), 0});
    }

    // The decoder thread: the sources one after another.
    void decodeAll()
    {
        for (auto& s : sources_) {
            failure_.memoryRanOut();
            if (failure_.failed())
                break; // nothing more is read
            try {
                decode(*s);
            } catch (const std::bad_alloc&) {
                failure_.outOfMemory("reading the image");
            } catch (const std::exception& e) {
                failure_.fail(e);
            }
        }
        progress_.decoderDone();
    }

    void decode(SourceWork& s)
    {
        if (s.giveUpIfStopped(progress_))
            return;
        progress_.ready(s.source->text);
        if (const std::optional<ImageError> e = ClaimBeyondFile(s.source->path)) {
            s.giveUp(*e, progress_);
            return;
        }
        TileRows tiles(s, request_, progress_, failure_, inFlight_, nodes_, pool_);
        SourceRows rows(s.source->path, request_.cutDamaged, failure_, s.abandoned);
        if (!request_.wholeImageRead && rows.stream(tiles))
            return;
        s.outcome.readWhole = true;
        rows.readWhole(tiles);
    }

    // The run failed: every source is given up and keeps none of its files.
    // Whatever waits for the others is woken to see it. Any thread; nothing
    // thrown here may leave a source holding on.
    void giveUpAll() noexcept
    {
        for (auto& s : sources_) {
            // The outcome itself is the decoder's until the end.
            s->abandoned = true;
            release(*s);
            s->skipTexts(progress_);
        }
    }

    // A source given up, alone or with the run: parents that will never be
    // made give their children's places back, and every wait is woken to see
    // it. Set abandoned first: an image that arrives after this finds it so
    // under its cell's lock and waits no more.
    void release(SourceWork& s) noexcept
    {
        for (auto& c : s.cells) {
            std::map<std::tuple<int, int, int>, Slot> waiting;
            {
                std::lock_guard lock(c->mutex);
                waiting.swap(c->waiting);
            }
            try {
                waiting.clear();
            } catch (...) {
                // A place that cannot be given back is the run's failure,
                // noticed through the memory watch.
            }
        }
        inFlight_.wake();
        progress_.wake();
    }

    // Whether every file of a source that read well was made: then it is
    // whole, and its files may take their places.
    static bool Whole(const SourceWork& s)
    {
        if (s.abandoned || s.outcome.damaged)
            return false;
        for (const auto& c : s.cells) {
            for (size_t p = 0; p < c->written.size(); ++p) {
                if (!c->written[p] || c->failures[p])
                    return false;
            }
            if (c->slice && c->slice->result())
                return false;
        }
        return true;
    }

    GridCutResult collect()
    {
        failure_.memoryRanOut();
        if (failure_.failed()) {
            // The run's failure is every source's, whatever else it met.
            const ImageError reason = failure_.reason();
            for (auto& s : sources_) {
                s->outcome.error = reason;
                s->outcome.refusedSize = false;
            }
        }
        // A source that could not be read, or whose data ends early, puts
        // nothing in place; and with it failing, the others replace no
        // earlier file: the run is a failed one.
        const bool allWhole = std::all_of(sources_.begin(), sources_.end(), [](const auto& s) { return Whole(*s); });
        if (!allWhole)
            publication_.fail();
        GridCutResult r;
        // The parts of one image gather into one group.
        std::vector<Publication::StagedTarget> image;
        for (auto& s : sources_) {
            const size_t si = size_t(&s - &sources_.front());
            const bool whole = Whole(*s) && (!request_.oneImage || allWhole);
            std::vector<Publication::StagedTarget> group;
            for (auto& c : s->cells) {
                for (size_t p = 0; p < c->written.size(); ++p) {
                    if (!c->written[p])
                        continue;
                    if (!whole)
                        publication_.discard(c->files[p].staged);
                    else
                        group.push_back({c->files[p].staged, c->files[p].target});
                }
                if (c->slice) {
                    if (!whole)
                        publication_.discard(c->sliceFile.staged);
                    else
                        group.push_back({c->sliceFile.staged, c->sliceFile.target});
                }
                if (s->abandoned)
                    continue;
                for (size_t p = 0; p < c->failures.size(); ++p) {
                    std::optional<ImageError> e = c->failures[p];
                    if (!e && !c->written[p])
                        e = ImageError{QStringLiteral("an image it is made from could not be made"), 0};
                    if (e)
                        r.failures.push_back({si, c->index, int(p), c->files[p].named(*e)});
                }
                if (const std::optional<ImageError> e = c->slice ? c->slice->result() : std::nullopt)
                    r.failures.push_back({si, c->index, -1, c->sliceFile.named(*e)});
            }
            r.sources.push_back(s->outcome);
            const std::vector<Publication::StagedTarget>& more = s->source->companions;
            if (!whole) {
                for (const auto& [staged, target] : more)
                    publication_.discard(staged);
                continue;
            }
            group.insert(group.end(), more.begin(), more.end());
            if (request_.oneImage) {
                image.insert(image.end(), group.begin(), group.end());
                continue;
            }
            const Publication::Placed placed =
                publication_.placeGroup(group, s->source->label.isEmpty() ? s->source->path : s->source->label);
            r.sources.back().withheld = placed.withheld;
            if (placed.error)
                tellPlacing(r, si, placed, false);
        }
        if (!image.empty()) {
            const Publication::Placed placed = publication_.placeGroup(image, request_.imageLabel);
            for (SourceOutcome& o : r.sources)
                o.withheld = placed.withheld;
            for (size_t si = 0; placed.error && si < sources_.size(); ++si)
                tellPlacing(r, si, placed, true);
        }
        return r;
    }

    // A file that could not take its place, told against source si: an
    // image or slice of its cells fails as such (or as the source, for the
    // parts of one image); any other file of the run that is the source's.
    void tellPlacing(GridCutResult& r, size_t si, const Publication::Placed& placed, bool oneImage) const
    {
        // Told as ImageMagick tells a write that failed.
        const ImageError e{QStringLiteral("unable to write image `%1': %2").arg(placed.failedTarget, placed.why()),
                           MagickCore::FileOpenError};
        const SourceWork& s = *sources_[si];
        bool own = false;
        for (const auto& c : s.cells) {
            for (int p = -1; p < int(c->files.size()); ++p) {
                const QString& target = p < 0 ? c->sliceFile.target : c->files[size_t(p)].target;
                if (target != placed.failedTarget || (p < 0 && !c->slice))
                    continue;
                if (!oneImage) {
                    r.failures.push_back({si, c->index, p, e});
                    return;
                }
                own = true;
            }
        }
        for (const auto& [staged, target] : s.source->companions)
            own = own || target == placed.failedTarget;
        // A root that could not go down is every source's failure.
        if (own || !oneImage || placed.rootNotDown)
            r.sources[si].error = e;
    }

    const GridCutRequest& request_;
    const SplitCallbacks& callbacks_;
    Publication& publication_;
    RunProgress progress_;
    RunFailure failure_;
    // Outlives the sources: the images a source given up still holds give
    // their places back as it goes.
    RowsInFlight inFlight_;
    std::vector<std::unique_ptr<SourceWork>> sources_;
    PyramidNodes nodes_; // keeps pool_ by reference; posts only once the run begins
    WorkerPool pool_; // last: its threads stop before the rest goes
};

} // namespace

std::vector<PartText> PartsOf4096(int firstText)
{
    std::vector<PartText> parts;
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b)
            parts.push_back({(a / 2) * 2048 + (b / 2) * 1024, firstText + a * 4 + b});
    }
    return parts;
}

OneMagickThreadEach::OneMagickThreadEach() : old_(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource))
{
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, 1);
}

OneMagickThreadEach::~OneMagickThreadEach()
{
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, old_);
}

GridCutResult CutGrid(const GridCutRequest& request, const SplitCallbacks& callbacks)
{
    TuneAllocator();
    // Made before the threads, so that a failure to start them has room.
    MemoryWatch memory("starting the cut");
    // A cut on its own is a run of its own, closed through the callbacks.
    std::optional<Publication> own;
    if (!callbacks.publication)
        own.emplace().setCloseSource(callbacks.stopRequested);
    Publication& publication = callbacks.publication ? *callbacks.publication : *own;
    // The run's publication alone says whether a close stops the cut.
    SplitCallbacks run = callbacks;
    run.publication = &publication;
    run.stopRequested = [&publication] { return publication.stopNow(); };
    for (const GridSource& s : request.sources) {
        // The files the callers staged go whatever ends the cut.
        for (const auto& [staged, target] : s.companions)
            publication.stageAlso(staged);
        // Nothing is read or written where another run writes.
        for (const GridCell& c : s.cells) {
            for (const PlannedImage& im : c.plan)
                publication.claimFolder(QFileInfo(im.path).path());
            if (!c.slicePath.isEmpty())
                publication.claimFolder(QFileInfo(c.slicePath).path());
        }
    }
    try {
        Engine engine(request, run, memory, publication);
        GridCutResult result = engine.run();
        if (own)
            own->finish(Publication::End::Done);
        return result;
    } catch (const std::system_error&) {
        NoteAllocationFailure("starting a thread");
    } catch (const std::bad_alloc&) {
        NoteAllocationFailure("starting the cut");
    }
    // Not begun: nothing of the cut was written, and what its callers
    // staged for it goes now.
    for (const GridSource& s : request.sources) {
        for (const auto& [staged, target] : s.companions)
            publication.discard(staged);
    }
    publication.fail();
    if (own)
        own->finish(Publication::End::Done);
    const char* activity = memory.activity();
    const ImageError reason{QStringLiteral("out of memory while %1")
                                .arg(QLatin1String(activity ? activity : "starting the cut")),
                            MagickCore::ResourceLimitError};
    GridCutResult result;
    for (size_t s = 0; s < request.sources.size(); ++s) {
        result.sources.emplace_back();
        result.sources.back().error = reason;
    }
    return result;
}

} // namespace zr
