// The trigger's blocks as the server receives them are the files of
// save/sql, which a reviewer reads and pastes into isql-fb: the blocks the
// program joins at start-up must be those files, byte for byte, and every
// file there must be one of them. No server.
#include <TriggerSwitch.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

namespace {

// A file holds its block and, as text files do, one line's end after it.
QByteArray blockIn(const QString& path, bool* read)
{
    QFile f(path);
    *read = f.open(QIODevice::ReadOnly);
    QByteArray text = f.readAll();
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

struct Block {
    const char* file;
    const QByteArray& sent;
};

const Block kBlocks[] = {
    {"switch-off.sql", TriggerSwitch::kSwitchOff},
    {"switch-on.sql", TriggerSwitch::kSwitchOn},
    {"inspect.sql", TriggerSwitch::kInspect},
    {"forget.sql", TriggerSwitch::kForget},
};

} // namespace

class TriggerSwitchSqlTest : public QObject {
    Q_OBJECT
private slots:
    void fileIsTheBlockAsSent_data();
    void fileIsTheBlockAsSent();
    void everyFileIsABlock();
};

void TriggerSwitchSqlTest::fileIsTheBlockAsSent_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("sent");
    for (const Block& block : kBlocks)
        QTest::newRow(block.file) << QString::fromLatin1(block.file) << block.sent;
}

void TriggerSwitchSqlTest::fileIsTheBlockAsSent()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, sent);
    const QString path = QDir(QStringLiteral(MF_SQL_DIR)).filePath(file);
    bool read = false;
    const QByteArray written = blockIn(path, &read);
    QVERIFY2(read, qPrintable(path + QLatin1String(" cannot be read")));
    if (written != sent) {
        qsizetype at = 0;
        while (at < written.size() && at < sent.size() && written[at] == sent[at])
            ++at;
        qInfo().noquote().nospace() << "The program sends:\n" << sent << "\n--- and " << path << " holds:\n" << written;
        QFAIL(qPrintable(QStringLiteral("%1 differs from the block sent from byte %2 on").arg(path).arg(at)));
    }
}

void TriggerSwitchSqlTest::everyFileIsABlock()
{
    QSet<QString> blocks;
    for (const Block& block : kBlocks)
        blocks.insert(QString::fromLatin1(block.file));
    const QStringList files = QDir(QStringLiteral(MF_SQL_DIR)).entryList({QStringLiteral("*.sql")}, QDir::Files);
    for (const QString& file : files)
        QVERIFY2(blocks.contains(file), qPrintable(file + QLatin1String(" is no block the program sends")));
}

QTEST_GUILESS_MAIN(TriggerSwitchSqlTest)
#include "TriggerSwitchSqlTest.moc"
