#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The libraries the command-line tools load, as the dynamic loader resolves
// them (ldd: the libraries of their libraries too): the tools that work
// without a display load no widget library, neither Qt's nor ours.
class ToolLinksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toolsLoadNoWidgets_data();
    void toolsLoadNoWidgets();
};

namespace {

QString tool(const QString &name)
{
    return QDir(qEnvironmentVariable("HQCOPY_LIB_DIR")).filePath(QStringLiteral("../bin/") + name);
}

// The file names of the libraries the loader finds for program.
QStringList loadedLibraries(const QString &program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished(60000) || ldd.exitCode() != 0)
        return {};
    QStringList names;
    static const QRegularExpression library(QStringLiteral("^\\s*(\\S+\\.so[.0-9]*)\\s"));
    for (const QString &line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = library.match(line);
        if (match.hasMatch())
            names.append(match.captured(1));
    }
    return names;
}

// Qt's widget and GUI libraries, and ours that hold windows and controls.
const QStringList widgetLibraries{"libQt6Widgets.so.6", "libQt6Gui.so.6", "libplatform_ui.so", "libhostcore.so",
                                  "libframework.so", "libreplication.so"};

} // namespace

void ToolLinksTest::toolsLoadNoWidgets_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("needed");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("hqcopy-admin") << "hqcopy-admin"
                                  << QStringList{"libreplication_core.so", "libhostoptions.so", "libQt6Core.so.6"}
                                  << widgetLibraries;
    QTest::newRow("hqsync") << "hqsync" << QStringList{"libhqsync.so", "libQt6Core.so.6"} << widgetLibraries;
    // The host itself: the reading finds the widget libraries where they are.
    QTest::newRow("hqhost") << "hqhost" << QStringList{"libQt6Widgets.so.6", "libhostoptions.so"} << QStringList();
}

void ToolLinksTest::toolsLoadNoWidgets()
{
    QFETCH(QString, program);
    QFETCH(QStringList, needed);
    QFETCH(QStringList, refused);
    const QStringList loaded = loadedLibraries(tool(program));
    const QString list = loaded.join(u' ');
    for (const QString &name : needed)
        QVERIFY2(loaded.contains(name), qPrintable(name + u" is not among " + list));
    for (const QString &name : refused)
        QVERIFY2(!loaded.contains(name), qPrintable(program + u" loads " + name));
}

QTEST_GUILESS_MAIN(ToolLinksTest)
#include "tst_toollinks.moc"
