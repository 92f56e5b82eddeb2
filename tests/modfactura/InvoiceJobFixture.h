// What every test of the tool's one job needs: a company of its own on the
// private server for each test, the real window over it, the operator's
// keys and a second connection to check the database afterwards. Every
// test's cleanup checks that no call reached the database while another waited.
#pragma once

#include "RecordingPresenter.h"

#include <Application.h>
#include <TerminationSignals.h>
#include <CallWhileWaiting.h>
#include <CharacterSet.h>
#include <ClientDataSet.h>
#include <CompanyReads.h>
#include <DBDateEdit.h>
#include <DBEdit.h>
#include <DBLookupComboBox.h>
#include <DatabaseError.h>
#include <ErrorLog.h>
#include <FbTransaction.h>
#include <InvoiceSave.h>
#include <Field.h>
#include <LaunchArguments.h>
#include <Panel.h>
#include <SaveJournal.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <TestEnv.h>
#include <Tfdm.h>
#include <TfModFactura.h>
#include <Texts.h>
#include <Value.h>
#include <WaitGate.h>

#include <Waits.h>
#include <RttProxy.h>

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTableView>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <utility>
#include <stdexcept>
#include <memory>
#include <thread>

// The test's application's waits: the window's connection's.
inline Waits& programWaits()
{
    return Application::instance()->waits();
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// Looks at the window every 100 ms while a call waits, from the wait gate's
// turns of the loop (timers wait then, as the program's own handlers do),
// until the check says it is done. What it sends the window goes through
// the gate as the operator's input would.
struct Watcher {
    Watcher(std::function<bool()> check)
        : check_(std::move(check)), watch_([this] {
              if (done_ || (since_.isValid() && since_.elapsed() < 100))
                  return;
              since_.start();
              done_ = check_();
          })
    {
    }
    std::function<bool()> check_;
    bool done_ = false;
    QElapsedTimer since_;
    WaitGate::Watch watch_;
};

inline const QString kCompany = QStringLiteral("EMP");

inline QString trimmed(const QString& s) { return s.simplified(); }

// Another operator's updates that hold the invoice's row and its ledger's rows.
inline const QByteArray kHoldInvoice = "update FACTURAS set fact_vence = fact_vence where fact_id = 1";
inline const QByteArray kHoldLedger =
    "update MOVIMIENTO_CLIENTES set mvcl_vence = mvcl_vence where mvcl_tiporef = 31 and mvcl_idref = 1";

class InvoiceJobFixture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    void login(const QString& company = kCompany, const QString& password = QString());
    void connectCompany(const QString& company = kCompany);
    // Connects through the relay, with requests given up after that long.
    void connectThroughRelay(const RttProxy& relay, int requestTimeout);
    void leave(QLineEdit* field);
    void lookUp(const QString& prefix, const QString& number);
    void chooseSalesperson(const QString& name);
    void typeDueDate(const QString& text);
    void save();
    // FV100 loaded with a new due date, the unit's lock waits ended after
    // that many seconds; another operator connects to the same company.
    void editWhileAnotherOperatorConnects(int lockTimeout);
    void connectAsAnotherOperator(SqlConnection& other) const;
    int sent(const QByteArray& startOfStatement) const;
    // Another operator's transaction holds the rows the statement updates,
    // until the test lets it go.
    void holdRows(const QByteArray& update);
    // Runs check at the wait gate's turns once the save's statement that
    // starts so has been sent and waits.
    bool waitingOn(const QByteArray& startOfStatement) const;
    // The window manager's close of the window: from outside, into the
    // queue, as a real one comes.
    void closeAsTheWindowManagerDoes() const;
    // A watcher's check: closes the window once, while a call waits.
    std::function<bool()> closesWhileWaiting(bool& closed) const;

    SqlConnection other_;
    SqlQuery holder_;
    std::unique_ptr<FbTransaction> holding_;
    int refusedAtStart_ = 0;
    int refusalsExpected_ = 0;

    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    QString logPath;
    CompanyReads reads;
    std::unique_ptr<RecordingPresenter> boxes;
    std::unique_ptr<Tfdm> dm;
    std::unique_ptr<TfModFactura> w;
    QByteArrayList statements;
    std::function<void(const QByteArray&)> interfere;
};
