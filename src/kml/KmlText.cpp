/*
 * Builds the text of KML files line by line. KmlLines stores each line with a given number of
 * leading blanks, and its header, region, networkLink, groundOverlay and footer methods append
 * whole blocks whose indentation comes from the RegionLayout and LinkLayout tables. Box edges go
 * through EdgeText and then XmlEscape, so an edge prints its world-file text when it has one. A
 * caller opens with header, adds blocks, closes with footer, and then reads the finished file from
 * lines() in order.
 */
#include "KmlText.h"

#include "platform/NumberText.h"

namespace zr {

QString XmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Only &, < and > are replaced, and every other character is copied as it is; for example
    // a<b&c becomes a&lt;b&amp;c.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QString EdgeText(const BoxEdge& edge)
{
    // An empty worldText marks an edge that was computed rather than read, so its number is
    // formatted by NumberText instead.
    return edge.worldText.isEmpty() ? NumberText(edge.value) : edge.worldText;
}

QString JoinHref(const QString& base, const QString& rest)
{
    // Examples: base Tgroup1 with rest kml/a.kml gives Tgroup1/kml/a.kml, and base web/ with rest
    // a gives web/a, with no doubled slash.
    if (base.endsWith(QLatin1Char('/')))
        return base + rest;
    return base + QLatin1Char('/') + rest;
}

void KmlLines::add(int blanks, const QString& text)
{
    // The -1 entries of RegionLayout are screened out by region() before they reach this method,
    // so blanks here is zero or more.
    lines_ << QString(blanks, QLatin1Char(' ')) + text;
}

void KmlLines::header(const QString& encoding)
{
    // The encoding is inserted exactly as given, so the case of UTF-8 versus utf-8 is kept in the
    // output.
    add(0, QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(encoding));
    add(0, QStringLiteral("<kml xmlns=\"%1\">").arg(kKml21Namespace));
    add(0, QStringLiteral("<Document>"));
}

void KmlLines::footer()
{
    add(0, QStringLiteral("</Document>"));
    add(0, QStringLiteral("</kml>"));
}

namespace {

QString element(const char* tag, const QString& value)
{
    // %1 appears twice, so the opening and closing tags always match. The two-argument arg fills
    // both placeholders in one pass, so a % sequence inside value is not read as a placeholder.
    // Values are not escaped here; callers escape them first.
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value);
}

} // namespace

void KmlLines::region(const RegionLayout& l, const EdgeBox& box, int minLodPixels, bool fades)
{
    add(l.region, QStringLiteral("<Region>"));
    add(l.box, QStringLiteral("<LatLonAltBox>"));
    add(l.north, element("north", XmlEscape(EdgeText(box.north))));
    add(l.south, element("south", XmlEscape(EdgeText(box.south))));
    add(l.east, element("east", XmlEscape(EdgeText(box.east))));
    add(l.west, element("west", XmlEscape(EdgeText(box.west))));
    // The altitudes are fixed at zero and do not depend on the box.
    add(l.minAltitude, QStringLiteral("<minAltitude>0.000000</minAltitude>"));
    add(l.maxAltitude, QStringLiteral("<maxAltitude>0.000000</maxAltitude>"));
    add(l.boxEnd, QStringLiteral("</LatLonAltBox>"));
    add(l.lod, QStringLiteral("<Lod>"));
    // A minLod of -1 (Root, RootLink, Level1File) makes the indent depend on the pixel value. For
    // example, the root with HIGH set writes 384 at 12 blanks, and without HIGH writes 0 at 7
    // blanks.
    const int minLodBlanks = l.minLod >= 0 ? l.minLod : (minLodPixels == 384 ? 12 : 7);
    add(minLodBlanks, element("minLodPixels", QString::number(minLodPixels)));
    add(l.maxLod, QStringLiteral("<maxLodPixels>-1</maxLodPixels>"));
    // A fades value of -1 (RootLink) leaves out both fade lines. Otherwise both lines are written:
    // 384 and 1536 when fading, 0 and 0 when not.
    if (l.fades >= 0) {
        add(l.fades, element("minFadeExtent", fades ? QStringLiteral("384") : QStringLiteral("0")));
        add(l.fades, element("maxFadeExtent", fades ? QStringLiteral("1536") : QStringLiteral("0")));
    }
    add(l.lodEnd, QStringLiteral("</Lod>"));
    add(l.regionEnd, QStringLiteral("</Region>"));
}

void KmlLines::networkLink(const LinkLayout& f, const RegionLayout& region, const QString& name,
                           const EdgeBox& box, int minLodPixels, bool fades, const QString& href)
{
    add(f.networkLink, QStringLiteral("<NetworkLink>"));
    add(f.name, element("name", XmlEscape(name)));
    // The parameter named region hides the member function, so the call needs this->. The Region
    // block sits between the name and the Link.
    this->region(region, box, minLodPixels, fades);
    add(f.link, QStringLiteral("<Link>"));
    add(f.href, element("href", XmlEscape(href)));
    add(f.refresh, QStringLiteral("<viewRefreshMode>onRegion</viewRefreshMode>"));
    add(f.linkEnd, QStringLiteral("</Link>"));
    add(f.networkLinkEnd, QStringLiteral("</NetworkLink>"));
}

void KmlLines::groundOverlay(int drawOrder, const QString& iconHref, const EdgeBox& box, int edgeBlanks)
{
    add(0, QStringLiteral("<GroundOverlay>"));
    add(0, element("drawOrder", QString::number(drawOrder)));
    add(0, QStringLiteral("<Icon>"));
    add(0, element("href", XmlEscape(iconHref)));
    add(0, QStringLiteral("</Icon>"));
    add(0, QStringLiteral("<LatLonBox>"));
    // Only the four edge lines take edgeBlanks; every other line of the overlay starts at column
    // 0.
    add(edgeBlanks, element("north", XmlEscape(EdgeText(box.north))));
    add(edgeBlanks, element("south", XmlEscape(EdgeText(box.south))));
    add(edgeBlanks, element("east", XmlEscape(EdgeText(box.east))));
    add(edgeBlanks, element("west", XmlEscape(EdgeText(box.west))));
    add(0, QStringLiteral("</LatLonBox>"));
    add(0, QStringLiteral("</GroundOverlay>"));
}

} // namespace zr
