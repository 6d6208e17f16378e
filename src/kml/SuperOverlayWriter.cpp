#include "SuperOverlayWriter.h"

#include "KmlText.h"
#include "imagery/WorldFile.h"
#include "platform/FileSystem.h"
#include "platform/NumberText.h"
#include "shell/run/Publication.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zr {

namespace kmltext {

QString MissingWorldFile(const QString& path)
{
    return QStringLiteral("The Reference Worldfile ") + path
        + QStringLiteral(" does not exits. ZMR cannot continue unless all the tiles have their "
                         "associated worldfiles! ZMr will now stop the conversion!");
}

QString UnusableWorldFile(const QString& path, const QString& why)
{
    return QStringLiteral("The Reference Worldfile %1 cannot be used: %2. A worldfile holds six "
                          "numbers, one per line. No KML file was written.")
        .arg(path, why);
}

QString OffGlobeWorldFile(const QString& path, const QString& why)
{
    return QStringLiteral("The Reference Worldfile %1 does not place its tile on the globe: %2. No KML file "
                          "was written.")
        .arg(path, why);
}

QString MissingMarker(const QString& path)
{
    return QStringLiteral("The file %1 does not exist. It names the image format of the tile "
                          "pyramid: cut the tiles again before writing the KML files. No KML file "
                          "was written.")
        .arg(path);
}

QString EmptyMarker(const QString& path)
{
    return QStringLiteral("The file %1 does not name the image format of the tile pyramid. No KML "
                          "file was written.")
        .arg(path);
}

QString MissingFolder(const QString& path)
{
    return QStringLiteral("The folder %1 does not exist. No KML file was written.").arg(path);
}

QString NoSourceTile(const QString& folder)
{
    return QStringLiteral("There is no source tile in the folder %1. No KML file was written.")
        .arg(folder);
}

QString NoListEntry(const QString& index)
{
    return QStringLiteral("The list of tiles folders has no entry %1. No KML file was written.")
        .arg(index);
}

QString ImagesMissing(int found, int planned, const QString& format, int asPng)
{
    QString text = QStringLiteral("The KML files were written, but only %1 of the %2 tile images were found in the "
                                  "tile pyramid's format, %3, and linked.")
                       .arg(found)
                       .arg(planned)
                       .arg(format);
    if (asPng > 0)
        text += QStringLiteral(" %1 more were linked as PNG images an earlier run left.").arg(asPng);
    return text + QStringLiteral(" The other nodes show no image: transform the project again to cut them.");
}

QString RootNotSetAside(const QString& path, const QString& why, const QString& lost)
{
    return QStringLiteral("The root KML file %1 could not be set aside: %2. No KML file was written, and the earlier "
                          "ones were left as they were.")
               .arg(path, why)
        + lost;
}

QString WriteFailed(const QString& path, const QString& why, const QString& root)
{
    return QStringLiteral("The file %1 could not be written: %2. The KML files are not complete; %3").arg(path, why, root);
}

} // namespace kmltext

namespace {

// Where a run writes its root, which folder is its pyramid base and which
// folder File1 lists for the tile loop.
struct RunMode {
    bool singleImage = false;
    QString rootFolder;
    QString root;
    QString base;
    QString listFolder;
};

// The root a run over a tiles folder writes there: suffix is the folder's
// index in the folder list as typed, "" for a run over the one folder.
QString FolderRoot(const QString& folder, const QString& projname, const QString& suffix)
{
    return JoinPath(folder, projname + suffix + QStringLiteral(".kml"));
}

// Where a run of the request writes; nothing when its folder list has no
// entry of the index asked for.
std::optional<RunMode> ModeOf(const KmlRunRequest& request, const KmlClass& cls)
{
    const bool single = cls.singleImageByFields
        ? request.tilesdirr.isEmpty() && !request.projdir.isEmpty() && !request.imagename.isEmpty()
            && !request.Projectimage.isEmpty()
        : request.SingleImageMode == 1.0f;
    RunMode mode;
    mode.singleImage = single;
    if (single) {
        mode.rootFolder = request.projdir;
        mode.root = JoinPath(request.projdir, request.imagename + QStringLiteral(".kml"));
        mode.base = JoinPath(request.projdir, request.imagename);
        mode.listFolder = cls.singleImageByFields || request.fileListFolder.isEmpty()
            ? request.projdir
            : request.fileListFolder;
    } else if (request.Check2) {
        const auto index = ParseNumber(request.tilescount);
        const double n = index ? std::nearbyint(*index) : -1;
        if (!index || n < 0 || n >= double(request.List2.size()))
            return std::nullopt;
        const QString folder = WithoutTrailingSlash(request.List2[qsizetype(n)]);
        mode.rootFolder = folder;
        mode.root = FolderRoot(folder, request.projname, request.tilescount);
        mode.base = folder;
        mode.listFolder = folder;
    } else {
        mode.rootFolder = request.tilesdirr;
        mode.root = FolderRoot(request.tilesdirr, request.projname, QString());
        mode.base = WithoutTrailingSlash(request.levelPath);
        mode.listFolder = mode.base;
    }
    return mode;
}

constexpr PyramidFolder kFolders[] = {PyramidFolder::Base, PyramidFolder::Tgroup2,
                                      PyramidFolder::Tgroup1, PyramidFolder::Sgroup1,
                                      PyramidFolder::Sgroup2};

QString relativeHref(PyramidFolder folder)
{
    switch (folder) {
    case PyramidFolder::Base: return QString();
    case PyramidFolder::Tgroup2: return QStringLiteral("Tgroup2");
    case PyramidFolder::Tgroup1: return QStringLiteral("Tgroup1");
    case PyramidFolder::Sgroup1: return QStringLiteral("Tgroup1/Sgroup1");
    case PyramidFolder::Sgroup2: return QStringLiteral("Tgroup1/Sgroup2");
    }
    return QString();
}

// Everything the node files of one run share.
struct Pyramid {
    explicit Pyramid(const KmlClass& c) : cls(c) {}
    const KmlClass& cls;
    bool high = false;
    int drawOrderBase = -2;
    QString pyramidExt;
    std::map<PyramidFolder, QString> path;
    std::map<PyramidFolder, QString> href;
    std::map<PyramidFolder, FolderNames> images;

    int minLod(int level) const
    {
        return level == 1 ? (high ? 384 : 0) : cls.level(level).minLodPixels;
    }
};

using Digits = std::vector<int>; // QuadrantPath below the source tile, 1..4 each

QString joined(const QString& base, const Digits& digits, int offset)
{
    QString name = base;
    for (const int d : digits)
        name += QLatin1Char('_') + QString::number(d - offset);
    return name;
}

EdgeBox functionBox(const Digits& d, const EdgeBox& tile)
{
    int q[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < d.size() && i < 4; ++i)
        q[i] = d[i];
    const double n = tile.north.value, s = tile.south.value, w = tile.west.value, e = tile.east.value;
    EdgeBox box;
    box.north.value = TileNorth(q[0], q[1], q[2], q[3], n, s, w, e);
    box.south.value = TileSouth(q[0], q[1], q[2], q[3], n, s, w, e);
    box.east.value = TileEast(q[0], q[1], q[2], q[3], n, s, w, e);
    box.west.value = TileWest(q[0], q[1], q[2], q[3], n, s, w, e);
    return box;
}

// The node's own box: the tile, its quadrant by the inline rule, and from
// level 3 on the quadtree functions.
EdgeBox nodeBox(const Digits& d, const EdgeBox& tile)
{
    if (d.empty())
        return tile;
    if (d.size() == 1)
        return QuadrantBox(tile, d[0]);
    return functionBox(d, tile);
}

// The box a link carries for its child: levels 1 and 2 halve inline, so a
// level-2 file's links to level 3 keep the inline values (and texts).
EdgeBox linkBox(const Digits& child, const EdgeBox& tile)
{
    if (child.size() == 2)
        return QuadrantBox(QuadrantBox(tile, child[0]), child[1]);
    return nodeBox(child, tile);
}

// The node images of a run: how many there should be, how many were found
// in the pyramid's format, and how many only as an earlier run's PNG.
struct ImageCount {
    int planned = 0, inFormat = 0, asPng = 0;
};

QStringList nodeFile(const Pyramid& p, const QString& B, const EdgeBox& tile, const Digits& d, ImageCount& count)
{
    const int level = int(d.size()) + 1;
    const KmlLevel& lv = p.cls.level(level);
    const EdgeBox box = nodeBox(d, tile);

    KmlLines out;
    out.header(QStringLiteral("utf-8"));
    const RegionLayout& own = level == 1 ? layout::Level1File
        : level == 2                    ? layout::Level2File
                                        : layout::DeepFile;
    out.region(own, box, p.minLod(level), p.high && lv.regionFades);

    if (level < p.cls.levelCount()) {
        const KmlLevel& childLevel = p.cls.level(level + 1);
        const LinkLayout& frame = level == 1 ? layout::Level1LinkFrame : layout::DeepLinkFrame;
        const RegionLayout& region = level == 1 ? layout::Level1Link
            : level == 2                        ? layout::Level2Link
                                                : layout::DeepLink;
        for (int c = 1; c <= 4; ++c) {
            Digits child = d;
            child.push_back(c);
            const QString name = joined(B, child, 0);
            const QString href = JoinHref(p.href.at(childLevel.nodeFolder),
                                          QStringLiteral("kml/") + name + QStringLiteral(".kml"));
            out.networkLink(frame, region, name, linkBox(child, tile), p.minLod(level + 1),
                            p.high && lv.linksFade, href);
        }
    }

    const QString image = joined(B, d, 1);
    if (level > 1)
        out.add(0, QStringLiteral("<name>") + XmlEscape(image) + QStringLiteral("</name>"));

    // The format the pyramid was last cut in first: a PNG beside it is an
    // earlier run's, in the format a transparent colour switches to.
    const FolderNames& names = p.images.at(lv.imageFolder);
    ++count.planned;
    QString onDisk = names.find(image + QLatin1Char('.') + p.pyramidExt);
    if (!onDisk.isEmpty()) {
        ++count.inFormat;
    } else {
        onDisk = names.find(image + QStringLiteral(".png"));
        if (!onDisk.isEmpty())
            ++count.asPng;
    }
    if (!onDisk.isEmpty()) {
        out.groundOverlay(p.drawOrderBase + 22 + level, JoinHref(p.href.at(lv.imageFolder), onDisk),
                          box, level <= 2 ? 0 : 11);
    }
    out.footer();
    return out.lines();
}

// Every node below a source tile, level by level, digits counting 1..4 with
// the last one running fastest.
std::vector<Digits> nodesInWriteOrder(int levels)
{
    std::vector<Digits> all{Digits{}};
    std::vector<Digits> current{Digits{}};
    for (int level = 2; level <= levels; ++level) {
        std::vector<Digits> next;
        for (const Digits& parent : current) {
            for (int c = 1; c <= 4; ++c) {
                Digits d = parent;
                d.push_back(c);
                next.push_back(d);
            }
        }
        all.insert(all.end(), next.begin(), next.end());
        current = std::move(next);
    }
    return all;
}

class Writer {
public:
    Writer(const KmlRunRequest& request, const KmlRunHooks& hooks, KmlWriteResult& result, Publication& publication)
        : request_(request), hooks_(hooks), result_(result), cls_(KmlClassFor(request.tileClass)),
          publication_(publication)
    {
    }
    // What was written and never took its place goes.
    ~Writer()
    {
        for (const auto& [hidden, target] : staged_)
            QFile::remove(hidden);
        for (const QString& file : inPlace_)
            QFile::remove(file);
    }

    void run();

private:
    void status(const QString& text)
    {
        result_.statusText = text;
        if (hooks_.status)
            hooks_.status(text);
    }
    void yield()
    {
        if (hooks_.yield)
            hooks_.yield();
        if (!stopping_ && publication_.stopNow())
            stopping_ = true;
    }
    bool stopping_ = false;
    // A refusal: the message, the error status, nothing written, and the
    // run it is a step of has failed.
    void refuse(const QString& message, const QString& statusText = kmltext::Failed)
    {
        publication_.fail();
        tellRefusal(message, statusText);
    }
    // A file that could not be written or take its place: told once the
    // run has failed, with what then stands at the root.
    void refuseWrite(const QString& file, const QString& why)
    {
        publication_.fail();
        tellRefusal(kmltext::WriteFailed(file, why, publication_.rootText(result_.rootPath)), kmltext::Failed);
    }
    void tellRefusal(const QString& message, const QString& statusText)
    {
        result_.messages << message;
        stopped();
        status(statusText);
    }
    // Writes a file under a hidden name beside its own; false after a refusal.
    bool stage(const QString& file, const QStringList& lines)
    {
        const QString hidden = publication_.stage(file);
        QString error;
        if (!WriteTextLinesDirect(hidden, lines, &error)) {
            publication_.discard(hidden);
            refuseWrite(file, error);
            return false;
        }
        staged_.push_back({hidden, file});
        return true;
    }
    // A node file where none stands is written under its own name (the
    // roots are down for it); one that would replace an earlier file waits
    // under a hidden name. False after a refusal.
    bool writeNode(const QString& file, const QStringList& lines)
    {
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink() || !publication_.claimAndTakeRootsDown(file))
            return stage(file, lines);
        QString error;
        if (!WriteTextLinesDirect(file, lines, &error)) {
            refuseWrite(file, error);
            return false;
        }
        inPlace_ << file;
        return true;
    }
    bool place(const std::vector<std::pair<QString, QString>>& files);
    // A stopped run leaves the neutral union, so a caller that joins the
    // bounds of several runs is not moved by tiles that were not written.
    void stopped() { result_.bounds = ProjectBounds{}; }

    std::optional<RunMode> chooseMode();
    void setFolders(const QString& base);
    std::vector<SourceTile> listTiles(const RunMode& mode);
    bool readTile(const SourceTile& tile, EdgeBox& box);

    const KmlRunRequest& request_;
    const KmlRunHooks& hooks_;
    KmlWriteResult& result_;
    const KmlClass& cls_;
    Publication& publication_;
    std::map<PyramidFolder, QString> path_;
    std::map<PyramidFolder, QString> href_;
    std::vector<std::pair<QString, QString>> staged_; // hidden file, its own name
    QStringList inPlace_; // node files written under their own names, where none stood
};

// Staged files take their places as one group (whatever becomes of them,
// their hidden files are the publication's from then on); false after a
// refusal, or when the run had failed and they would have replaced earlier
// ones.
bool Writer::place(const std::vector<std::pair<QString, QString>>& files)
{
    const Publication::Placed placed = publication_.placeGroup(files);
    if (placed.error) {
        refuseWrite(placed.failedTarget, placed.why());
        return false;
    }
    if (placed.withheld) {
        result_.withheld = true;
        stopped();
        status(kmltext::WithheldStatus);
        return false;
    }
    return true;
}

std::optional<RunMode> Writer::chooseMode()
{
    std::optional<RunMode> mode = ModeOf(request_, cls_);
    if (!mode)
        refuse(kmltext::NoListEntry(request_.tilescount));
    return mode;
}

void Writer::setFolders(const QString& base)
{
    const bool web = request_.Check1 && !request_.Text11.isEmpty();
    for (const PyramidFolder f : kFolders) {
        path_[f] = PyramidFolderPath(base, f);
        if (!web)
            href_[f] = path_[f];
        else if (f == PyramidFolder::Base)
            href_[f] = request_.Text11.endsWith(QLatin1Char('/')) ? request_.Text11.chopped(1) : request_.Text11;
        else
            href_[f] = JoinHref(request_.Text11, relativeHref(f));
    }
    for (const auto& [field, folder] : cls_.paths)
        result_.fields.*field = path_[folder];
    for (const auto& [field, folder] : cls_.hrefs)
        result_.fields.*field = href_[folder];
}

std::vector<SourceTile> Writer::listTiles(const RunMode& mode)
{
    std::vector<SourceTile> tiles;
    const QStringList listed = ListSourceTiles(mode.listFolder);
    if (mode.singleImage) {
        // File1 only bounds the loop; its one pass works on the project image.
        if (!listed.isEmpty()) {
            const QString ext = FileExtension(request_.Projectimage).toLower();
            tiles.push_back({request_.projdir, request_.imagename + QLatin1Char('.') + ext, request_.imagename, ext});
        }
        return tiles;
    }
    for (const QString& name : listed) {
        if (request_.leftOut.contains(QDir::cleanPath(JoinPath(mode.base, name))))
            continue;
        const QString ext = FileExtension(name).toLower();
        tiles.push_back({mode.base, name, TileBaseName(name, ext), ext});
    }
    return tiles;
}

bool Writer::readTile(const SourceTile& tile, EdgeBox& box)
{
    const QString named = WorldFilePath(tile.folder, tile.baseName, tile.ext);
    QString onDisk = FindWorldFile(tile.folder, tile.baseName, tile.ext);
    if (onDisk.isEmpty() && getworldfile(tile.ext) == QLatin1String("tfw") && hooks_.makeWorldFile) {
        hooks_.makeWorldFile(tile.folder, tile.fileName);
        yield();
        onDisk = FindWorldFile(tile.folder, tile.baseName, tile.ext);
    }
    if (onDisk.isEmpty()) {
        // The status keeps the run's text, as the stop has always left it.
        result_.messages << kmltext::MissingWorldFile(named);
        stopped();
        publication_.fail();
        return false;
    }
    const WorldFileRead read = ReadWorldFile(onDisk);
    if (read.failure) {
        // Present but unreadable: the error's own number and description.
        refuse(RunError(read.failure->number, read.failure->description).messageText());
        return false;
    }
    if (!read.file) {
        refuse(kmltext::UnusableWorldFile(onDisk, read.error));
        return false;
    }
    if (!Wgs84RangeTest(read.file->C(), read.file->F())) {
        refuse(kmltext::Wgs84Message, kmltext::ProjectionStatus);
        return false;
    }
    if (const auto fault = WorldFileBoxFault(*read.file, cls_.tileSize)) {
        refuse(kmltext::OffGlobeWorldFile(onDisk, *fault));
        return false;
    }
    box = TileBox(*read.file, cls_.tileSize);
    return true;
}

void Writer::run()
{
    const std::optional<RunMode> mode = chooseMode();
    if (!mode)
        return;
    result_.rootPath = mode->root;
    result_.fileListFolder = mode->listFolder;
    if (const std::optional<Publication::RootNotDown> notDown = publication_.addRoot(mode->root)) {
        refuse(kmltext::RootNotSetAside(mode->root, notDown->reason, publication_.earlierLostText()));
        return;
    }
    setFolders(mode->base);
    status(kmltext::Generating);
    yield();
    if (stopping_)
        return;

    // Without these a path would start at the file-system root.
    if (mode->rootFolder.isEmpty() || mode->base.isEmpty() || mode->listFolder.isEmpty()
        || (mode->singleImage && request_.imagename.isEmpty())) {
        refuse(kmltext::NoFolder);
        return;
    }
    for (const QString& folder : {mode->rootFolder, mode->listFolder}) {
        if (!DirExists(folder)) {
            refuse(kmltext::MissingFolder(folder));
            return;
        }
    }
    const std::vector<SourceTile> tiles = listTiles(*mode);
    if (tiles.empty()) {
        refuse(kmltext::NoSourceTile(mode->listFolder));
        return;
    }

    // Every tile is read and tested before anything is written.
    std::vector<EdgeBox> boxes;
    for (const SourceTile& tile : tiles) {
        EdgeBox box;
        if (!readTile(tile, box))
            return;
        boxes.push_back(box);
        result_.bounds.add(box);
        ++result_.tilesRead;
        yield();
        if (stopping_)
            return;
    }

    const QString marker = FindFileNoCase(mode->base, QStringLiteral("Tgroup1.txt"));
    if (marker.isEmpty()) {
        refuse(kmltext::MissingMarker(JoinPath(mode->base, QStringLiteral("Tgroup1.txt"))));
        return;
    }
    const auto markerLines = ReadTextLines(marker);
    const QString pyramidExt = markerLines && !markerLines->isEmpty() ? markerLines->first().trimmed() : QString();
    if (pyramidExt.isEmpty()) {
        refuse(kmltext::EmptyMarker(marker));
        return;
    }
    for (int level = 1; level <= cls_.levelCount(); ++level) {
        const QString kmlFolder = JoinPath(path_[cls_.level(level).nodeFolder], QStringLiteral("kml"));
        if (!DirExists(kmlFolder)) {
            refuse(kmltext::MissingFolder(kmlFolder));
            return;
        }
    }

    Pyramid p(cls_);
    p.high = request_.Combo4 == QLatin1String("HIGH");
    p.drawOrderBase = p.high ? 3 : -2;
    p.pyramidExt = pyramidExt;
    p.path = path_;
    p.href = href_;
    for (const KmlLevel& lv : cls_.levels) {
        if (!p.images.count(lv.imageFolder))
            p.images.emplace(lv.imageFolder, FolderNames(path_[lv.imageFolder]));
    }

    KmlLines root;
    root.header(QStringLiteral("UTF-8"));
    root.add(4, QStringLiteral("<name>") + XmlEscape(request_.imagename) + QStringLiteral("</name>"));
    root.region(layout::Root, result_.bounds.box(), cls_.rootLodFollowsOrder && p.high ? 384 : 0, false);

    const std::vector<Digits> nodes = nodesInWriteOrder(cls_.levelCount());
    ImageCount images;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const QString& B = tiles[i].baseName;
        root.networkLink(layout::RootLinkFrame, layout::RootLink, request_.imagename + QString::number(i),
                         boxes[i], p.minLod(1), false,
                         JoinHref(href_[cls_.level(1).nodeFolder],
                                  QStringLiteral("kml/") + B + QStringLiteral(".kml")));
        for (const Digits& d : nodes) {
            const int level = int(d.size()) + 1;
            const QString file =
                JoinPath(JoinPath(path_[cls_.level(level).nodeFolder], QStringLiteral("kml")),
                         joined(B, d, 0) + QStringLiteral(".kml"));
            if (!writeNode(file, nodeFile(p, B, boxes[i], d, images)))
                return;
            ++result_.nodeFilesWritten;
            yield();
            // An unfinished tree gets no root: an earlier one stays as it was.
            if (stopping_)
                return;
        }
    }
    root.footer();
    // The node files take their places under no root, and the root goes up
    // last: a run killed in between leaves none over a tree of two runs.
    if (!stage(mode->root, root.lines()))
        return;
    const std::pair<QString, QString> rootFile = staged_.back();
    staged_.pop_back();
    if (!place(std::exchange(staged_, {}))) {
        QFile::remove(rootFile.first);
        return;
    }
    publication_.adoptNew(std::exchange(inPlace_, {}));
    if (!place({rootFile}))
        return;
    result_.written = true;
    result_.imagesPlanned = images.planned;
    result_.imagesInFormat = images.inFormat;
    // Nodes without their images are no success, though every file was written.
    if (images.inFormat < images.planned) {
        result_.messages << kmltext::ImagesMissing(images.inFormat, images.planned, pyramidExt, images.asPng);
        status(kmltext::ImagesMissingStatus);
    } else {
        status(cls_.doneStatus);
    }
    yield();
    result_.openRoot = request_.Check3;
}

} // namespace

QString SuperOverlayRootOf(const KmlRunRequest& request)
{
    const std::optional<RunMode> mode = ModeOf(request, KmlClassFor(request.tileClass));
    // A run without these writes nothing (and a relative root is no one's).
    if (!mode || mode->rootFolder.isEmpty() || (mode->singleImage && request.imagename.isEmpty()))
        return QString();
    return mode->root;
}

QStringList SuperOverlayRootsIn(const QString& folder, const QString& projname)
{
    QStringList roots{FolderRoot(folder, projname, QString())};
    const QRegularExpression listed(QStringLiteral("^") + QRegularExpression::escape(projname)
                                    + QStringLiteral("[0-9]+\\.kml$"));
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (listed.match(name).hasMatch())
            roots << JoinPath(folder, name);
    }
    return roots;
}

KmlWriteResult WriteSuperOverlay(const KmlRunRequest& request, const KmlRunHooks& hooks)
{
    KmlWriteResult result;
    // A writer's run on its own is its own publication, closed through the hooks.
    std::optional<Publication> own;
    if (!hooks.publication)
        own.emplace().setCloseSource(hooks.stopRequested);
    Publication& publication = hooks.publication ? *hooks.publication : *own;
    Writer(request, hooks, result, publication).run();
    if (own)
        own->finish(Publication::End::Done);
    return result;
}

} // namespace zr
