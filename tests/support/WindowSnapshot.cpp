/*
 * Renders a main window as text lines for comparing before and after a command. Project state
 * comes first in a fixed order, then one line per named widget, action and numbered toolbar
 * button, sorted so the order findChildren returns does not matter. Widgets of kinds controlLine
 * does not know give empty lines and are dropped.
 */
#include "WindowSnapshot.h"

#include "shell/gui/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

namespace zr::test {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The requested part appears only when the object carries a requestedEnabled property: enabled
// false, requested true gives " enabled=0 requested=1".
QString availability(const QObject* o, bool enabled)
{
    const QVariant requested = o->property("requestedEnabled");
    return QStringLiteral(" enabled=") + flag(enabled)
        + (requested.isValid() ? QStringLiteral(" requested=") + flag(requested.toBool()) : QString());
}

// Gives "name: value enabled=..." per known control kind; a list's items come bracketed, as
// "[a|b]", and a push button has an empty value.
QString controlLine(const QWidget* c)
{
    QString value;
    if (const auto* l = qobject_cast<const QLabel*>(c))
        value = l->text() + QStringLiteral(" colour=") + c->property("colorValue").toString();
    else if (const auto* e = qobject_cast<const QLineEdit*>(c))
        value = e->text();
    else if (const auto* b = qobject_cast<const QCheckBox*>(c))
        value = flag(b->isChecked());
    else if (const auto* x = qobject_cast<const QComboBox*>(c))
        value = x->currentText();
    else if (const auto* list = qobject_cast<const QListWidget*>(c)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        value = QLatin1Char('[') + items.join(QLatin1Char('|')) + QLatin1Char(']');
    } else if (!qobject_cast<const QPushButton*>(c)) {
        return QString();
    }
    return c->objectName() + QStringLiteral(": ") + value + availability(c, c->isEnabled());
}

} // namespace

std::string WindowSnapshot(MainWindow& w)
{
    QStringList lines;
    const ProjectState& s = w.state();
    const auto text = [&](const char* name, const QString& value) { lines << name + (": " + value); };
    // QString::number's default keeps six significant digits, so finer changes in a number do not
    // show.
    const auto number = [&](const char* name, double value) { text(name, QString::number(value)); };
    text("Level4096Path", s.Level4096Path);
    text("Level2048Path", s.Level2048Path);
    text("Level1024Path", s.Level1024Path);
    text("Sgroup1Path", s.Sgroup1Path);
    text("Sgroup2Path", s.Sgroup2Path);
    text("Level2048Href", s.Level2048Href);
    text("Level1024Href", s.Level1024Href);
    text("Sgroup1Href", s.Sgroup1Href);
    text("Sgroup2Href", s.Sgroup2Href);
    text("Level4096Name", s.Level4096Name);
    text("Level2048Name", s.Level2048Name);
    text("Level1024Name", s.Level1024Name);
    text("SlicePattern", s.SlicePattern);
    number("PieceSize", s.PieceSize);
    number("SliceSize", s.SliceSize);
    number("SkipCheck6Click", s.SkipCheck6Click);
    number("TilesDirMode", s.TilesDirMode);
    number("MultiDirMode", s.MultiDirMode);
    text("ResultKmlPath", s.ResultKmlPath);
    number("LargeImageFlag", s.LargeImageFlag);
    number("SizeClass4096", s.SizeClass4096);
    number("SizeClass2048", s.SizeClass2048);
    number("SizeClass1024", s.SizeClass1024);
    number("KmlOnlyMode", s.KmlOnlyMode);
    number("SingleImageMode", s.SingleImageMode);
    text("PartialEdgeFlag", s.PartialEdgeFlag);
    number("LargeImageMode", s.LargeImageMode);
    number("ProjectLoadPending", s.ProjectLoadPending);
    // The west, south and east bounds go through their own toString; the north bound is a plain
    // number.
    text("BoundsWest", s.BoundsWest.toString());
    text("BoundsSouth", s.BoundsSouth.toString());
    text("BoundsEast", s.BoundsEast.toString());
    number("BoundsNorth", s.BoundsNorth);
    number("ImgHeight", s.ImgHeight);
    number("ImgWidth", s.ImgWidth);
    number("ImgDpi", s.ImgDpi);
    number("ImgBits", s.ImgBits);
    text("ImgGray", flag(s.ImgGray));
    text("status", w.statusText());
    // The File1 path, then its files joined by | inside brackets.
    text("File1", w.file1Path() + QStringLiteral(" [") + w.file1Files().join(QLatin1Char('|')) + QLatin1Char(']'));

    QStringList controls;
    for (const QWidget* c : w.findChildren<QWidget*>()) {
        // Unnamed widgets and Qt's internal qt_ children are left out.
        if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QString line = controlLine(c);
        if (!line.isEmpty())
            controls << line;
    }
    for (const QAction* a : w.findChildren<QAction*>()) {
        if (!a->objectName().isEmpty())
            controls << a->objectName() + QStringLiteral(": action") + availability(a, a->isEnabled());
    }
    // Toolbar buttons are counted from 1 until toolbarButton returns null.
    for (int i = 1; w.toolbarButton(i); ++i)
        controls << QStringLiteral("button %1:").arg(i) + availability(w.toolbarButton(i), w.toolbarButton(i)->isEnabled());
    // Only the control lines are sorted; the state lines keep their fixed order ahead of them.
    controls.sort();
    lines += controls;
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace zr::test
