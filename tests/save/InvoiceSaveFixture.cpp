#include "InvoiceSaveFixture.h"

void InvoiceSaveFixture::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
}

void InvoiceSaveFixture::init()
{
    // A folder of its own for each test: the server may still be letting go
    // of the last test's database (a link cut or silenced by the relay).
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    entry = TestEnv::createCompany(dir->path(), kCompany);
    logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    ErrorLog::setPathForTesting(logPath);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath, stateFolder());
    SaveJournal::setFolderForTesting(stateFolder());
    boxes = std::make_unique<RecordingPresenter>();
}

void InvoiceSaveFixture::cleanup()
{
    boxes.reset();
    ErrorLog::setPathForTesting({});
    SaveJournal::setFolderForTesting({});
    qunsetenv("MODFACTURA_LOCK_TIMEOUT");
}
