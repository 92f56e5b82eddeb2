#pragma once

#include <LaunchArguments.h>

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class ClientDataSet;
class DataSetProvider;
class DataSource;
class DBDateEdit;
class DBEdit;
class DBLookupComboBox;
class Field;
class WindowLookup;
class WindowSave;
class Panel;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class Tfdm;

// The program's only window: the login fields, the invoice's prefix and
// number, the loaded invoice's customer, salesperson and due date, and the
// save and cancel buttons. It also owns the provider, client dataset and
// data source chains that read the data module's queries.
class TfModFactura : public QWidget {
    Q_OBJECT
public:
    // dataModule: the data module whose queries the providers read; it
    // must outlive the window. launchArguments: as main read them; the
    // creation handler fills the login fields from them and connects.
    explicit TfModFactura(Tfdm& dataModule, const LaunchArguments& launchArguments = {},
                          QWidget* parent = nullptr);
    ~TfModFactura() override;

    // The data module this window reads and writes through.
    Tfdm& fdm;

    // Controls, named as their object names.
    Panel* Panel2;
    QLabel* Label2;
    QGroupBox* GroupBox1;
    QLabel* Label5;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label6;
    QLabel* Label4;
    QLabel* Label3;
    QComboBox* Servidor;
    QLineEdit* Tusua;
    QLineEdit* TClave;
    QLineEdit* Cia;
    QLineEdit* Pref;
    QLineEdit* Numero;
    Panel* Panel4;
    QLabel* Label7;
    QLabel* Label1;
    QLabel* Label10;
    DBEdit* Nit;
    DBEdit* NomTerc;
    DBLookupComboBox* Vend;
    DBDateEdit* Vence;
    Panel* Panel1;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton2;
    // The status line between the buttons: what the program did on its own
    // (a trigger left off, switched on again while the window stayed open).
    QLabel* Estado;
    Panel* Panel5;

    // Data components.
    DataSetProvider* PBorrar;
    ClientDataSet* CBorrar;
    DataSetProvider* PFactura;
    ClientDataSet* CFactura;
    DataSource* DFactura;
    DataSetProvider* PVendedor;
    ClientDataSet* CVendedor;
    DataSource* DVendedor;

    // The invoice record's persistent fields, in the table's column order.
    Field* CFacturaFACT_ID;
    Field* CFacturaPTVT_ID;
    Field* CFacturaVEND_COD;
    Field* CFacturaTERC_NIT;
    Field* CFacturaAUTO_NUMERO;
    Field* CFacturaFACT_NUMERO;
    Field* CFacturaFACT_FECHA;
    Field* CFacturaFACT_DESPACHO;
    Field* CFacturaFACT_VENCE;
    Field* CFacturaFACT_OBS;
    Field* CFacturaFACT_IVAINC;
    Field* CFacturaFACT_COMIPORC;
    Field* CFacturaFACT_COMIMONTO;
    Field* CFacturaFACT_DTOPOR;
    Field* CFacturaFACT_DTOMONTO;
    Field* CFacturaFACT_ADICIONAL;
    Field* CFacturaFACT_IVAMONTO;
    Field* CFacturaFACT_RTFTEPOR;
    Field* CFacturaFACT_RTFTEMONTO;
    Field* CFacturaFACT_RTIVAPOR;
    Field* CFacturaFACT_RTIVAMONTO;
    Field* CFacturaFACT_RTICAPOR;
    Field* CFacturaFACT_RTICAMONTO;
    Field* CFacturaFACT_EXTRA;
    Field* CFacturaFACT_DTOFPOR;
    Field* CFacturaFACT_DTOFMONTO;
    Field* CFacturaFACT_DTOFFECHA;
    Field* CFacturaPREF_PRE;
    Field* CFacturaFACT_TRANSP;
    Field* CFacturaFACT_NOMCLIENTE;
    Field* CFacturaFACT_COTIZACI;
    Field* CFacturaFACT_PEDIDO;
    Field* CFacturaFACT_REMISION;
    Field* CFacturaFACT_ANULADO;
    Field* CFacturaFACT_TRANSMIT;
    Field* CFacturaFACT_TOTAL;
    Field* CFacturaBODE_COD;

    // The server entries read while the window is created.
    QStringList ListaServidores;
    // FACT_ID of the invoice the last lookup found; 0 until one is found
    // and after a lookup that found none. The lookup (InvoiceLookup) keeps
    // it.
    qint32 IdFactura = 0;

    // Event handlers.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void FormKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    // Moves the focus on when the key is Enter; true when it was Enter,
    // which the control then never sees.
    bool Enteratab(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    virtual void CiaExit(QObject* Sender);
    virtual void NumeroExit(QObject* Sender);
    virtual void SpeedButton3Click(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    // The suite's installation directory from the registry; empty when
    // none was found.
    void diraplicacion(QString& directorio);

    // A new attempt at a debt of this run: the first this long after the
    // step that left it, each after a failed one twice as long, at most the
    // longest; and how long the operator's last key or click puts it off.
    static constexpr std::chrono::seconds kFirstRetry{3};
    static constexpr std::chrono::seconds kLongestRetry{60};
    static constexpr std::chrono::seconds kOperatorAtWork{2};

    // The entry controls in focus order: the Enter key walks this cycle.
    const std::vector<QWidget*>& focusCycle() const { return focusCycle_; }

    // Closes the window as its close box does, for a request from outside
    // (the session ending). A box waiting for the operator is answered as
    // its own close box would; a save under way first finishes, its
    // trigger step included, and the window closes after it.
    void requestClose();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void createDataComponents();
    void declareInvoiceFields();
    void wireEvents();
    void alignContainers();
    // The key preview proper: F2 and Esc, Enter moving on; true when the key
    // goes no further.
    bool previewKey(QWidget* target, const QKeyEvent* key);
    // Esc while a save's call waits on a working server: the request is
    // cancelled, once per save.
    void dejarDeEsperar();
    void onFocusChanged(QWidget* old, QWidget* now);
    QWidget* entryControlOf(QObject* watched) const;
    QWidget* nextInFocusCycle(QWidget* control) const;
    int scaled(int pixels) const;
    // Pref or Numero changed: the save waits for the lookup of what they hold.
    void numeroEditado();
    // The connection opened with the parameters it holds, then the error
    // hooks, the debts of this machine's saves and the salesperson list,
    // read through it.
    void abrirConexion();
    // The connection, lost, closed and opened again with the parameters it
    // holds, as abrirConexion opens it.
    void reabrirConexion();

    // Runs a step of the job (a connection, a lookup, a save) with its
    // errors shown; a request to close that came meanwhile is served once
    // it has ended.
    void ejecutarPaso(const std::function<void()>& paso);
    // The save through F2 or its button.
    void grabar(QObject* sender);
    // While a debt of this run is owed on the company connected to, a new
    // attempt at it after a while, longer after each that fails; none once
    // nothing is owed there, or the window closes.
    void programarReintento();
    void reintentar();

    const LaunchArguments launchArguments_;
    // The save's sequence and what it still owes.
    std::unique_ptr<WindowSave> save_;
    // The lookup, and what it found.
    std::unique_ptr<WindowLookup> lookup_;
    // Steps under way, and a close that waits for them.
    int pasos_ = 0;
    bool cerrarAlTerminar_ = false;
    // A save is under way, which Esc may stop while it waits; and it has
    // been asked to stop.
    bool saveEsperando_ = false;
    bool esperaCancelada_ = false;
    QTimer* reintento_ = nullptr;
    std::chrono::seconds esperaReintento_ = kFirstRetry;
    // The operator's last key or click, which a new attempt lets be.
    QElapsedTimer ultimaEntrada_;
    double scale_ = 1.0;
    std::vector<QWidget*> focusCycle_;
};
