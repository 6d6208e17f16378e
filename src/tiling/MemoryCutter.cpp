#include "CutJob.h"

#include "platform/Magick.h"
#include "tiling/MagickSteps.h"
#include "tiling/WorkerPool.h"
#include "shell/PathHelpers.h"

#include <Magick++.h>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace zr {

namespace {

using namespace std::chrono_literals;

// A failed ImageMagick call, its reason in the form MagickConvert gives.
struct ImageError {
    QString reason;
    int severity = 0;
};

class CoreExceptions {
public:
    CoreExceptions() : e_(MagickCore::AcquireExceptionInfo()) {}
    ~CoreExceptions() { MagickCore::DestroyExceptionInfo(e_); }
    CoreExceptions(const CoreExceptions&) = delete;
    CoreExceptions& operator=(const CoreExceptions&) = delete;
    MagickCore::ExceptionInfo* get() { return e_; }
    // Throws on an error; warnings pass, as they do for convert.
    void check(const char* what)
    {
        if (e_->severity < MagickCore::ErrorException)
            return;
        QString reason = QString::fromLocal8Bit(e_->reason ? e_->reason : what);
        if (e_->description && *e_->description)
            reason += QStringLiteral(" (") + QString::fromLocal8Bit(e_->description) + QLatin1Char(')');
        throw ImageError{reason, int(e_->severity)};
    }

private:
    MagickCore::ExceptionInfo* e_;
};

ImageError ErrorOf(const Magick::Exception& e, int severity = MagickCore::ErrorException)
{
    // Magick++ puts the client name before the reason.
    QString text = QString::fromLocal8Bit(e.what());
    const qsizetype colon = text.indexOf(QStringLiteral(": "));
    if (colon >= 0)
        text = text.mid(colon + 2);
    if (dynamic_cast<const Magick::ErrorCorruptImage*>(&e))
        severity = MagickCore::CorruptImageError;
    else if (dynamic_cast<const Magick::ErrorFileOpen*>(&e))
        severity = MagickCore::FileOpenError;
    else if (dynamic_cast<const Magick::ErrorBlob*>(&e))
        severity = MagickCore::BlobError;
    else if (dynamic_cast<const Magick::ErrorCoder*>(&e))
        severity = MagickCore::CoderError;
    else if (dynamic_cast<const Magick::ErrorResourceLimit*>(&e))
        severity = MagickCore::ResourceLimitError;
    return {text, severity};
}

// Every worker runs ImageMagick on one thread of its own; the pool is the
// parallelism, so ImageMagick's own threads would only compete with it.
class OneThreadEach {
public:
    OneThreadEach() : old_(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource))
    {
        MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, 1);
    }
    ~OneThreadEach() { MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource, old_); }

private:
    MagickCore::MagickSizeType old_;
};

// The part of the source a final image shows, as its own image.
Magick::Image PartOf(const Magick::Image& source, const PlannedImage& im)
{
    if (im.x == 0 && im.y == 0 && size_t(im.edge) == source.columns() && size_t(im.edge) == source.rows())
        return source; // shared until something changes it
    MagickCore::RectangleInfo rect{size_t(im.edge), size_t(im.edge), im.x, im.y};
    CoreExceptions ex;
    MagickCore::Image* cut = MagickCore::CropImage(source.constImage(), &rect, ex.get());
    if (!cut)
        ex.check("crop failed");
    Magick::Image part(cut);
    part.repage();
    return part;
}

// Makes one final image the way its convert step would: the same settings in
// the same order, so the pixels and the encoder's choices agree.
void MakeImage(const Magick::Image& source, const PlannedImage& im, const OutputOptions& o)
{
    Magick::Image part = PartOf(source, im);
    part.quiet(true);
    if (o.transparent) {
        CoreExceptions ex;
        MagickCore::MagickPixelPacket target;
        const QByteArray colour = o.transparentColor.toLatin1();
        MagickCore::QueryMagickColor(colour.constData(), &target, ex.get());
        part.modifyImage();
        using MagickCore::Quantum; // the opacity macros name it unqualified
        MagickCore::TransparentPaintImage(part.image(), &target, TransparentOpacity,
                                          MagickCore::MagickFalse);
    }
    if (im.step != ImageStep::Tile) {
        CoreExceptions ex;
        const MagickCore::Image* from = part.constImage();
        MagickCore::Image* resized = MagickCore::ResizeImage(from, 256, 256, from->filter, from->blur, ex.get());
        if (!resized)
            ex.check("resize failed");
        part.replaceImage(resized);
        part.quiet(true);
    }
    const size_t quality = MagickQualityValue(o.qualityArgument());
    if (im.step == ImageStep::CropOverview) {
        // Its convert step names no quality: the crop it reads carries it.
        part.modifyImage();
        part.image()->quality = quality;
    } else {
        part.quality(quality);
    }
    part.write(MagickEscapeName(im.path).toStdString());
}

QString StepName(ImageStep step)
{
    switch (step) {
    case ImageStep::Overview: return QStringLiteral("OverviewStep");
    case ImageStep::CropOverview: return QStringLiteral("CropOverviewStep");
    case ImageStep::Tile: return QStringLiteral("TileStep");
    }
    return QString();
}

// What the convert step of a final image names as its output.
QString StepTarget(const PlannedImage& im)
{
    if (im.step != ImageStep::Tile)
        return im.path;
    const QString folder = QFileInfo(im.path).path();
    const QString parent = im.name.left(im.name.lastIndexOf(QLatin1Char('_')));
    return JoinPath(folder, parent + QStringLiteral("_%d.") + FileExtension(im.path));
}

// One job for a worker: a single image, or the four tiles of a 512 part,
// which one convert step makes.
struct Unit {
    std::vector<int> images;
    int text = -1;
};

struct SourceWork {
    const SplitSource* source = nullptr;
    std::vector<PlannedImage> plan;
    std::vector<Unit> units;
    Magick::Image image;
    std::vector<StepFailure> readFailures;
    std::vector<std::optional<StepFailure>> unitFailures;
    std::atomic<int> remaining{0};
    int text = 0;                // its own progress text
    std::vector<int> partTexts;  // the texts of its 1024 parts (4096 class)
};

class MemoryCut {
public:
    MemoryCut(const CutJob& job, RunLog& log, int workers)
        : job_(job), log_(log), pool_(workers)
    {
        const int edge = ClassEdge(job.cls);
        // Decoded sources take 8 bytes a pixel; keep about 256 MiB of them.
        const int64_t budget = int64_t(32) << 20;
        maxInFlight_ = int(std::max<int64_t>(1, std::min<int64_t>(workers, budget / (int64_t(edge) * edge))));
        const bool parts = job.cls == SizeClass::Class4096;
        for (size_t i = 0; i < job.sources.size(); ++i) {
            auto w = std::make_unique<SourceWork>();
            w->source = &job.sources[i];
            w->text = texts_.size();
            texts_ << job.sourceTexts[int(i)];
            if (parts) {
                for (int k = 0; k < 16; ++k) {
                    w->partTexts.push_back(texts_.size());
                    texts_ << job.partTexts[int(i) * 16 + k];
                }
            }
            w->plan = PlanPyramid(job.cls, job.folders.base, w->source->baseName, job.options, job.levelOne);
            sources_.push_back(std::move(w));
        }
        textState_ = std::make_unique<std::atomic<int>[]>(size_t(texts_.size()));
        for (int t = 0; t < texts_.size(); ++t)
            textState_[size_t(t)] = kWaiting;
    }

    void run()
    {
        {
            std::lock_guard lock(mutex_);
            startSources();
        }
        pool_.waitIdle([this] { showTexts(); }, 30ms);
        showTexts();
        for (auto& w : sources_) {
            log_.fail(std::move(w->readFailures));
            for (auto& f : w->unitFailures) {
                if (f)
                    log_.fail(std::move(*f));
            }
        }
    }

private:
    static constexpr int kWaiting = 0, kReady = 1, kSkipped = 2;

    // Called with mutex_ held.
    void startSources()
    {
        while (next_ < int(sources_.size()) && inFlight_ < maxInFlight_) {
            const int i = next_++;
            ++inFlight_;
            pool_.post([this, i] { read(i); });
        }
    }

    void markText(int t, int state)
    {
        if (t >= 0) {
            textState_[size_t(t)] = state;
            pool_.nudge();
        }
    }

    // On the calling thread: every text whose work has begun, in order.
    void showTexts()
    {
        while (shown_ < texts_.size()) {
            const int state = textState_[size_t(shown_)];
            if (state == kWaiting)
                break;
            if (state == kReady)
                log_.status(texts_[shown_]);
            ++shown_;
        }
        log_.yield();
    }

    void read(int i)
    {
        SourceWork& w = *sources_[size_t(i)];
        markText(w.text, kReady);
        const int edge = ClassEdge(job_.cls);
        const bool hasLevelOne = !w.plan.empty() && w.plan.front().level == 1;
        // Only the image of the whole source is made when the parts cannot be
        // cut from it, as the crop step would fail and that step not.
        auto onlyLevelOne = [&] { w.plan.resize(hasLevelOne ? 1 : 0); };
        auto failBoth = [&](const ImageError& err) {
            w.readFailures.push_back({QStringLiteral("CropStep"), w.source->path, firstCropTarget(w), err.reason, err.severity});
            if (hasLevelOne)
                w.readFailures.push_back({QStringLiteral("OverviewStep"), w.source->path, w.plan.front().path, err.reason, err.severity});
        };
        Magick::Image image;
        try {
            // The first frame, as the steps read it; a single read takes the
            // name literally, unlike convert, so no escaping here.
            image.read((w.source->path + QStringLiteral("[0]")).toStdString());
        } catch (const Magick::WarningCorruptImage& e) {
            // Read all the same, grey where the data ends: a failure of both steps.
            failBoth(ErrorOf(e, kCorruptImageWarning));
            onlyLevelOne();
        } catch (const Magick::Warning&) {
            // Warnings about the file's extras leave the pixels whole.
        } catch (const Magick::Exception& e) {
            failBoth(ErrorOf(e));
            w.plan.clear();
        } catch (const std::exception& e) {
            failBoth(ImageError{QString::fromLocal8Bit(e.what()), 0});
            w.plan.clear();
        }
        if (!w.plan.empty()) {
            w.image = image;
            if (w.readFailures.empty() && (image.columns() != size_t(edge) || image.rows() != size_t(edge))) {
                w.readFailures.push_back({QStringLiteral("CropStep"), w.source->path, firstCropTarget(w),
                                          QStringLiteral("the image is not %1 x %1 pixels").arg(edge), 0});
                onlyLevelOne();
            }
        }
        buildUnits(w);
        for (int t : w.partTexts) {
            if (std::none_of(w.units.begin(), w.units.end(), [t](const Unit& u) { return u.text == t; }))
                markText(t, kSkipped);
        }
        w.unitFailures.resize(w.units.size());
        w.remaining = int(w.units.size());
        if (w.units.empty()) {
            finish(w);
            return;
        }
        for (int u = 0; u < int(w.units.size()); ++u)
            pool_.post([this, i, u] { cut(i, u); });
    }

    QString firstCropTarget(const SourceWork& w) const
    {
        const PyramidFolders& f = job_.folders;
        QString folder;
        switch (job_.cls) {
        case SizeClass::Class1024: folder = JoinPath(f.sgroup1, QStringLiteral("kml")); break;
        case SizeClass::Class2048: folder = JoinPath(f.base, QStringLiteral("kml")); break;
        default: folder = JoinPath(f.tgroup2, QStringLiteral("kml")); break;
        }
        return JoinPath(folder, w.source->baseName + QStringLiteral("_%d.") + kCropExtension);
    }

    void buildUnits(SourceWork& w)
    {
        size_t part = 0;
        for (int k = 0; k < int(w.plan.size());) {
            Unit u;
            if (w.plan[size_t(k)].step == ImageStep::Tile) {
                for (int t = 0; t < 4 && k < int(w.plan.size()); ++t)
                    u.images.push_back(k++);
            } else {
                if (job_.cls == SizeClass::Class4096 && w.plan[size_t(k)].level == 3 && part < w.partTexts.size())
                    u.text = w.partTexts[part++];
                u.images.push_back(k++);
            }
            w.units.push_back(std::move(u));
        }
    }

    void cut(int i, int u)
    {
        SourceWork& w = *sources_[size_t(i)];
        const Unit& unit = w.units[size_t(u)];
        markText(unit.text, kReady);
        std::optional<StepFailure> failure;
        for (int k : unit.images) {
            const PlannedImage& im = w.plan[size_t(k)];
            std::optional<ImageError> error;
            try {
                MakeImage(w.image, im, job_.options);
            } catch (const ImageError& e) {
                error = e;
            } catch (const Magick::Exception& e) {
                error = ErrorOf(e);
            } catch (const std::exception& e) {
                error = ImageError{QString::fromLocal8Bit(e.what()), 0};
            }
            // A convert step that writes four tiles fails once.
            if (error && !failure)
                failure = StepFailure{StepName(im.step), w.source->path, StepTarget(im), error->reason, error->severity};
        }
        w.unitFailures[size_t(u)] = std::move(failure);
        if (--w.remaining == 0)
            finish(w);
    }

    void finish(SourceWork& w)
    {
        w.image = Magick::Image(); // the decoded pixels go now, not at the end of the run
        std::lock_guard lock(mutex_);
        --inFlight_;
        startSources();
    }

    const CutJob& job_;
    RunLog& log_;
    std::vector<std::unique_ptr<SourceWork>> sources_;
    QStringList texts_;
    std::unique_ptr<std::atomic<int>[]> textState_;
    int shown_ = 0;
    std::mutex mutex_;
    int next_ = 0;
    int inFlight_ = 0;
    int maxInFlight_ = 1;
    WorkerPool pool_; // last: its threads stop before the rest goes
};

} // namespace

void CutInMemory(const CutJob& job, RunLog& log, int workers)
{
    if (workers <= 0)
        workers = std::max(1, QThread::idealThreadCount());
    OneThreadEach limit;
    MemoryCut cut(job, log, workers);
    cut.run();
}

} // namespace zr
