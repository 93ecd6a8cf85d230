// A plug-in for the host's context-menu dispatch: its menu exports write
// what they receive into a log that the test reads.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace {

// The function-local static is built on first use, and every caller shares the one string.
std::string &callLog()
{
    static std::string log;
    return log;
}

QString fromWide(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Each call adds one line as UTF-8, so the last line is the latest call; a text with a line break
// would split it.
void record(const QString &line)
{
    callLog() += line.toStdString() + '\n';
}

} // namespace

#define MENU_EXPORT extern "C" __attribute__((visibility("default")))

// A carriage return opens the entry and a tab parts name from caption. ShowGoods, ShowView and
// BASEITEM are not listed, yet the host can call them as menu commands.
MENU_EXPORT void GetDLLFuncList(QByteArray &list)
{
    list = QByteArray("\rOpenMenuTest\tMenuTest");
}

MENU_EXPORT quintptr OpenMenuTest()
{
    record(QStringLiteral("open"));
    return 0;
}

MENU_EXPORT void ShowGoods(const char16_t *dllName, const char16_t *formShow, const char16_t *code,
                           const char16_t *value, int id, const char16_t *modelno)
{
    // Logs for example popup|HqMenuPlugin.dll|ShowGoods|self_code|100001 水|12|M1.
    record(QStringList{QStringLiteral("popup"), fromWide(dllName), fromWide(formShow), fromWide(code),
                       fromWide(value), QString::number(id), fromWide(modelno)}
               .join(u'|'));
}

// The view is logged only as present or none, because its address differs from run to run.
MENU_EXPORT void ShowView(const char16_t *dllName, const char16_t *formShow, void *view, const char *code,
                          const char *gysCode, const char *kfCode)
{
    // The 8-bit texts are GBK; the test's values are ASCII.
    record(QStringList{QStringLiteral("view"), fromWide(dllName), fromWide(formShow),
                       view ? QStringLiteral("view") : QStringLiteral("none"), QString::fromLatin1(code),
                       QString::fromLatin1(gysCode), QString::fromLatin1(kfCode)}
               .join(u'|'));
}

MENU_EXPORT void BASEITEM(const char *modelno, const char *value)
{
    record(QStringList{QStringLiteral("base"), QString::fromLatin1(modelno), QString::fromLatin1(value)}.join(u'|'));
}

// The pointer leads into the live string, so copy the text before the next recorded call, which
// may move it.
MENU_EXPORT const char *hqMenuPluginLog()
{
    return callLog().c_str();
}
