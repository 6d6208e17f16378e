/*
 * Reads a KML super-overlay tree and checks its shape. ParseKml streams one file and collects its
 * own Region, its links, the overlay box and the icon. WalkSuperOverlay starts from the root's
 * links and parses each target breadth-first. It checks each target's Region against the one its
 * parent gave, and uses ExpectTiles to check that the children quarter it. RelativeCopy mirrors a
 * tree with hrefs made relative, and problems are reported as gtest failures.
 */
#include "KmlChecks.h"

#include "platform/NumberText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <deque>
#include <gtest/gtest.h>

namespace zr::test {

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file yields empty bytes rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "N " << FormatNumber(b.north) << " S " << FormatNumber(b.south) << " E "
              << FormatNumber(b.east) << " W " << FormatNumber(b.west);
}

KmlFile ParseKml(const QString& path)
{
    KmlFile k;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        k.error = QStringLiteral("cannot open");
        return k;
    }
    QXmlStreamReader xml(&f);
    // Names of the open elements, so rules such as "inside a NetworkLink" or "parent is
    // NetworkLink" can be checked.
    QStringList stack;
    // Points to the Box that the next north, south, east and west fill; while it is null, such
    // edges are ignored.
    Box* box = nullptr;
    // Only the first LatLonAltBox outside any NetworkLink becomes the file's own region; later
    // ones leave box untouched.
    bool ownRegionSeen = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            stack << name;
            if (name == QLatin1String("NetworkLink"))
                k.links.emplace_back();
            else if (name == QLatin1String("LatLonAltBox")) {
                if (stack.contains(QStringLiteral("NetworkLink")))
                    box = &k.links.back().region;
                else if (!ownRegionSeen) {
                    box = &k.region;
                    ownRegionSeen = true;
                }
            } else if (name == QLatin1String("LatLonBox")) {
                k.hasOverlay = true;
                // A later LatLonBox overwrites an earlier one, so only the last overlay is kept.
                box = &k.overlay;
            } else if (box && (name == QLatin1String("north") || name == QLatin1String("south")
                               || name == QLatin1String("east") || name == QLatin1String("west"))) {
                // readElementText consumes the end element as well, so the end branch never sees
                // it; hence the removeLast here.
                const auto v = ParseNumber(xml.readElementText());
                stack.removeLast();
                if (!v) {
                    k.error = QStringLiteral("edge is not a number");
                    return k;
                }
                (name == QLatin1String("north") ? box->north
                 : name == QLatin1String("south") ? box->south
                 : name == QLatin1String("east")  ? box->east
                                                  : box->west) = *v;
            } else if (name == QLatin1String("href")) {
                const QString href = xml.readElementText();
                stack.removeLast();
                // Looks at the ancestors after removal: an href with an Icon among them is the
                // overlay image.
                if (stack.contains(QStringLiteral("Icon")))
                    k.icon = href;
                else if (!k.links.empty())
                    k.links.back().href = href;
            } else if (name == QLatin1String("name") && stack.size() >= 2
                       && stack[stack.size() - 2] == QLatin1String("NetworkLink")) {
                k.links.back().name = xml.readElementText();
                stack.removeLast();
            }
        } else if (xml.isEndElement()) {
            const QString name = stack.takeLast();
            if (name == QLatin1String("LatLonAltBox") || name == QLatin1String("LatLonBox"))
                box = nullptr;
        }
    }
    // A parse error takes precedence, and ok stays false.
    if (xml.hasError()) {
        k.error = xml.errorString();
        return k;
    }
    k.ok = true;
    return k;
}

void ExpectTiles(const Box& parent, const std::vector<Box>& children, const std::string& where)
{
    ASSERT_EQ(children.size(), 4u) << where;
    const Box *nw = nullptr, *ne = nullptr, *sw = nullptr, *se = nullptr;
    for (const Box& c : children) {
        // Exact equality, since a child is expected to copy its parent's edges bit for bit.
        const bool north = c.north == parent.north, west = c.west == parent.west;
        const bool south = c.south == parent.south, east = c.east == parent.east;
        // The else-if order decides the slot of a child matching two corners; a child matching
        // none leaves a slot null, and the assert below fails.
        if (north && west)
            nw = &c;
        else if (north && east)
            ne = &c;
        else if (south && west)
            sw = &c;
        else if (south && east)
            se = &c;
    }
    ASSERT_TRUE(nw && ne && sw && se) << where;
    // The midlines come from nw, and the other three must match them exactly.
    const double midLat = nw->south, midLon = nw->east;
    EXPECT_TRUE(ne->south == midLat && sw->north == midLat && se->north == midLat) << where;
    EXPECT_TRUE(ne->west == midLon && sw->east == midLon && se->west == midLon) << where;
    EXPECT_TRUE(sw->south == parent.south && se->south == parent.south && ne->east == parent.east
                && se->east == parent.east && sw->west == parent.west && ne->north == parent.north)
        << where;
    // For example, parent N 50 S 49 gives a midLat of 49.5.
    EXPECT_NEAR(midLat, (parent.north + parent.south) / 2, 1e-12) << where;
    EXPECT_NEAR(midLon, (parent.west + parent.east) / 2, 1e-12) << where;
}

namespace {

QString xmlUnescape(QString text)
{
    // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

} // namespace

QString RelativeCopy(const QString& from, const QString& to)
{
    static const QRegularExpression href(QStringLiteral("<href>([^<]*)</href>"));
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        // dst mirrors the part of src after from, under to.
        const QString dst = to + src.mid(from.size());
        QDir().mkpath(QFileInfo(dst).path());
        if (!src.endsWith(QLatin1String(".kml"))) {
            // Non-KML files are copied unchanged; QFile::copy does not overwrite an existing dst.
            QFile::copy(src, dst);
            continue;
        }
        QString text = QString::fromUtf8(readAll(src));
        QString out;
        qsizetype last = 0;
        for (auto m = href.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            // The href is XML text: "&" in a folder name reads "&amp;".
            const QString target = to + xmlUnescape(match.captured(1)).mid(from.size());
            out += text.mid(last, match.capturedStart(1) - last)
                + QDir(QFileInfo(dst).path()).relativeFilePath(target).toHtmlEscaped();
            // Moves past the captured text, so the closing tag is copied with the next slice.
            last = match.capturedEnd(1);
        }
        out += text.mid(last);
        writeAll(dst, out.toUtf8());
    }
    return to;
}

KmlWalk WalkSuperOverlay(const QString& root)
{
    KmlWalk walk;
    // The root itself is neither added to reached nor checked against a Region.
    const KmlFile top = ParseKml(root);
    EXPECT_TRUE(top.ok) << root.toStdString() << ": " << top.error.toStdString();
    struct Pending {
        Link link;
        int level;
    };
    // A FIFO queue makes the walk breadth-first, so levels arrive in nondecreasing order.
    std::deque<Pending> queue;
    for (const Link& l : top.links)
        queue.push_back({l, 1});
    while (!queue.empty()) {
        const Pending p = queue.front();
        queue.pop_front();
        const std::string where = p.link.href.toStdString();
        // A repeated href is reported and not parsed again, so a cycle cannot loop forever.
        if (walk.reached.contains(p.link.href)) {
            ADD_FAILURE() << "reached twice: " << where;
            continue;
        }
        walk.reached.insert(p.link.href);
        walk.depth = std::max(walk.depth, p.level);
        const KmlFile k = ParseKml(p.link.href);
        if (!k.ok) {
            ADD_FAILURE() << where << ": " << k.error.toStdString();
            continue;
        }
        EXPECT_EQ(k.region, p.link.region) << where;
        if (k.hasOverlay) {
            EXPECT_EQ(k.overlay, k.region) << where;
            // QImageReader reads only the header; an unreadable icon gives an invalid size and
            // fails.
            EXPECT_EQ(QImageReader(k.icon).size(), QSize(256, 256)) << k.icon.toStdString();
        } else {
            walk.withoutOverlay << p.link.href;
        }
        if (k.links.empty()) {
            // 0 means no leaf yet, since levels start at 1.
            if (walk.shallowestLeaf == 0 || p.level < walk.shallowestLeaf)
                walk.shallowestLeaf = p.level;
            continue;
        }
        std::vector<Box> children;
        for (const Link& l : k.links) {
            children.push_back(l.region);
            queue.push_back({l, p.level + 1});
        }
        // An ASSERT inside ExpectTiles returns only from ExpectTiles, so the walk goes on.
        ExpectTiles(k.region, children, where);
    }
    return walk;
}

QStringList AllKmlFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.kml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace zr::test
