/*
 * Puts FileWrite::replaceFile through five ways to fail and three ways to succeed, each data row
 * in a temporary folder of its own. The failure test lays down an old file, brings about one fault
 * through permissions, paths or the FileFaults helpers, and expects an exception that names the
 * target and the cause. Then it lifts the fault and compares the old content and the folder's
 * listing with what was there before. The success test reads the new content back, or checks that
 * a device is still a device.
 */
#include "platform/core/exception.h"
#include "platform/core/filewrite.h"

#include "tests/support/filefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// A file written as a whole: done when every byte reached the disk, else
// the old file stays as it was and the reason is told.
class FileWriteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void writes_data();
    void writes();

private:
    QString writeOldFile(const QString &name) const;
    QStringList folderEntries() const;

    // Remade by init() before each data row; assigning the new folder deletes the one before, with
    // all that is in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

enum class Fault { FullDevice, ReadOnlyFolder, DiskFillsUp, MissingFolder, FolderInPlace };

const QByteArray oldContent = QByteArrayLiteral("group\tG01\told\n");

QByteArray newContent()
{
    // Longer than the 1000 bytes that the DiskFillsUp row allows, so that row's write cannot
    // finish.
    return QByteArray(4096, 'x');
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which equals neither oldContent nor
    // newContent(), so a lost file fails the comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void FileWriteTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString FileWriteTest::writeOldFile(const QString &name) const
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(oldContent) != oldContent.size())
        return {};
    return path;
}

QStringList FileWriteTest::folderEntries() const
{
    // Hidden entries count, so a leftover temporary file with a leading dot shows up; sorting by
    // name lets two listings be compared directly.
    return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void FileWriteTest::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full device") << Fault::FullDevice << QStringLiteral("No space left on device");
    QTest::newRow("a read-only folder") << Fault::ReadOnlyFolder << QStringLiteral("Permission denied");
    QTest::newRow("a disk that fills up while writing") << Fault::DiskFillsUp << QStringLiteral("File too large");
    QTest::newRow("a missing folder") << Fault::MissingFolder << QStringLiteral("No such file or directory");
    QTest::newRow("a folder in the file's place") << Fault::FolderInPlace << QStringLiteral("directory");
}

void FileWriteTest::failedWriteKeepsTheOldFile()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    QString target = writeOldFile(QStringLiteral("catalogue.txt"));
    QVERIFY(!target.isEmpty());
    // Declared outside the switch so that the fault lasts through the replaceFile call; inside a
    // case they would end with it.
    std::optional<FileFaults::WithoutFileOverride> noOverride;
    std::optional<FileFaults::FileSizeLimit> sizeLimit;
    switch (fault) {
    case Fault::FullDevice:
        target = FileFaults::fullDevice(m_dir->path());
        break;
    case Fault::ReadOnlyFolder:
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        noOverride.emplace();
        // Where permissions do not bind the process, the file opens, the fault never happens, and
        // the row is skipped.
        if (QFile(m_dir->filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly))
            QSKIP("this process writes into a read-only folder");
        break;
    case Fault::DiskFillsUp:
        sizeLimit.emplace(1000);
        break;
    case Fault::MissingFolder:
        target = m_dir->filePath(QStringLiteral("no/such/folder/catalogue.txt"));
        break;
    case Fault::FolderInPlace:
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.txt")));
        target = m_dir->filePath(QStringLiteral("folder.txt"));
        break;
    }
    // Taken after the fault is set up, so folder.txt counts as already there.
    const QStringList before = folderEntries();
    try {
        FileWrite::replaceFile(target, newContent());
        QFAIL("the write said it was done");
    } catch (const Exception &error) {
        QVERIFY2(error.Message().startsWith(QStringLiteral("无法写入文件[%1]：").arg(target)), qPrintable(error.Message()));
        QVERIFY2(error.Message().contains(reason), qPrintable(error.Message()));
    }
    sizeLimit.reset();
    noOverride.reset();
    // The folder must be writable again, or its entries could not be deleted when the next init()
    // replaces it.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(contentOf(m_dir->filePath(QStringLiteral("catalogue.txt"))), oldContent);
    QCOMPARE(folderEntries(), before);   // nothing half written left behind
    if (fault == Fault::FullDevice)
        QVERIFY(FileFaults::isCharacterDevice(target));
}

void FileWriteTest::writes_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("device");
    QTest::newRow("a new file") << false << false;
    QTest::newRow("over an old file") << true << false;
    QTest::newRow("a device, which stays one") << false << true;
}

void FileWriteTest::writes()
{
    QFETCH(bool, existing);
    QFETCH(bool, device);
    QString target = existing ? writeOldFile(QStringLiteral("catalogue.txt")) : m_dir->filePath(QStringLiteral("catalogue.txt"));
    if (device)
        target = FileFaults::nullDevice(m_dir->path());
    FileWrite::replaceFile(target, newContent());
    if (device) {
        // The null device keeps no bytes to read back, so its kind is all there is to check.
        QVERIFY(FileFaults::isCharacterDevice(target));
        return;
    }
    QCOMPARE(contentOf(target), newContent());
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("catalogue.txt")});
}

QTEST_GUILESS_MAIN(FileWriteTest)
#include "tst_filewrite.moc"
