#include "InvoiceJobFixture.h"

void InvoiceJobFixture::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
    // A day/month/year workstation.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    qputenv("VALMORA_REGISTRY", QByteArray("/nonexistent/registry.reg"));
}

void InvoiceJobFixture::init()
{
    // A folder of its own for each test: the server may still be letting go
    // of the last test's database (a link cut or silenced by the relay).
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    entry = TestEnv::createCompany(dir->path(), kCompany);
    logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    ErrorLog::setPathForTesting(logPath);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath, dir->filePath(QStringLiteral("estado")));
    SaveJournal::setFolderForTesting(dir->filePath(QStringLiteral("estado")));
    boxes = std::make_unique<RecordingPresenter>();
    dm = std::make_unique<Tfdm>(programWaits());
    w = std::make_unique<TfModFactura>(*dm);
    refusedAtStart_ = programWaits().refusedCalls();
    refusalsExpected_ = 0;
    statements.clear();
    interfere = nullptr;
    dm->Valmora->setStatementObserver([this](const QByteArray& s) {
        statements << s;
        if (interfere)
            interfere(s);
    });
    boxes->messages.clear(); // the registry's absence was reported while the window was made
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
}

void InvoiceJobFixture::cleanup()
{
    // A call the data layer refused means the program reached the database
    // in the middle of another call. Counted before the window goes, checked
    // after: a failed check must not leave the next test a live window.
    const auto refused = programWaits().refusedCalls() - refusedAtStart_;
    holding_.reset();
    other_.setConnected(false);
    // What a test's interference captured may be gone with it.
    interfere = nullptr;
    w.reset();
    dm.reset();
    boxes.reset();
    ErrorLog::setPathForTesting({});
    SaveJournal::setFolderForTesting({});
    QCOMPARE(refused, refusalsExpected_);
}

void InvoiceJobFixture::login(const QString& company, const QString& password)
{
    w->Servidor->clear();
    w->Servidor->addItem(entry);
    w->Servidor->setCurrentIndex(0);
    w->Tusua->setText(TestEnv::server().sysdbaUser);
    w->TClave->setText(password.isNull() ? TestEnv::server().sysdbaPassword : password);
    w->Cia->setText(company);
}

void InvoiceJobFixture::leave(QLineEdit* field)
{
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(0); // the exit handler runs from the loop
    QCoreApplication::processEvents();
}

void InvoiceJobFixture::connectCompany(const QString& company)
{
    login(company);
    leave(w->Cia);
}

void InvoiceJobFixture::connectThroughRelay(const RttProxy& relay, int requestTimeout)
{
    // init() makes the entry anew for each test.
    entry.replace(TestEnv::server().hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QString::number(requestTimeout));
    connectCompany();
}

void InvoiceJobFixture::lookUp(const QString& prefix, const QString& number)
{
    w->Pref->setText(prefix);
    w->Numero->setText(number);
    leave(w->Numero);
}

void InvoiceJobFixture::chooseSalesperson(const QString& name)
{
    QWidget* editor = w->Vend->editor();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
}

void InvoiceJobFixture::typeDueDate(const QString& text)
{
    auto* editor = qobject_cast<QLineEdit*>(w->Vence->editor());
    QVERIFY(editor);
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
}

void InvoiceJobFixture::save()
{
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_F2);
    QCoreApplication::processEvents();
}

void InvoiceJobFixture::editWhileAnotherOperatorConnects(int lockTimeout)
{
    dm->Valmora->params().setValue(QStringLiteral("LockTimeout"), QString::number(lockTimeout));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
}

void InvoiceJobFixture::connectAsAnotherOperator(SqlConnection& other) const
{
    other.params() = dm->Valmora->params();
    other.setConnected(true);
}

void InvoiceJobFixture::holdRows(const QByteArray& update)
{
    connectAsAnotherOperator(other_);
    holder_.setSqlConnection(&other_);
    holding_ = std::make_unique<FbTransaction>(other_.attachment());
    holder_.execute({}, update, holding_.get());
}

bool InvoiceJobFixture::waitingOn(const QByteArray& startOfStatement) const
{
    return programWaits().waiting() && sent(startOfStatement) > 0;
}

void InvoiceJobFixture::closeAsTheWindowManagerDoes() const
{
    QCoreApplication::postEvent(w->windowHandle(), new QCloseEvent);
}

std::function<bool()> InvoiceJobFixture::closesWhileWaiting(bool& closed) const
{
    return [this, &closed] {
        if (!programWaits().waiting())
            return false;
        closeAsTheWindowManagerDoes();
        closed = true;
        return true;
    };
}

int InvoiceJobFixture::sent(const QByteArray& startOfStatement) const
{
    int n = 0;
    for (const QByteArray& s : statements)
        n += s.startsWith(startOfStatement) ? 1 : 0;
    return n;
}
