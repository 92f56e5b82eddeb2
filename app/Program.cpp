#include "Program.h"

#include "Pictures.h"
#include "TerminationSignals.h"

#include <Dialogs.h>
#include <SqlConnection.h>
#include <TfModFactura.h>
#include <Tfdm.h>
#include <WaitGate.h>

#include <QApplication>

#include <memory>

int Program::run(Waits& waits, const LaunchArguments& launchArguments)
{
    QApplication::setWindowIcon(Pictures::applicationIcon());
    // A request to end from outside closes the window as its close box does.
    TerminationSignals ending;
    // One that comes while the window is being made (a box of FormCreate
    // waits on the operator) answers that box and closes the window as
    // soon as it exists.
    bool endRequested = false;
    const QMetaObject::Connection whileMade = QObject::connect(&ending, &TerminationSignals::received, [&endRequested] {
        endRequested = true;
        Dialogs::dismissActiveBox();
    });
    // The window's providers read the data module's queries, so it comes first.
    auto fdm = std::make_unique<Tfdm>(waits);
    auto fModFactura = std::make_unique<TfModFactura>(*fdm, launchArguments);
    QObject::disconnect(whileMade);
    QObject::connect(&ending, &TerminationSignals::received, fModFactura.get(), &TfModFactura::requestClose);
    if (endRequested)
        WaitGate::later(fModFactura.get(), [w = fModFactura.get()] { w->requestClose(); });
    fModFactura->show();
    fModFactura->activateWindow();
    const int exitCode = QApplication::exec();
    fModFactura.reset();
    // The process ends here and the connection holds nothing uncommitted:
    // it goes without a word to the server (main's FbClient::shutdown
    // closes the link), sparing the end three round trips.
    fdm->Valmora->leaveAtExit();
    fdm.reset();
    return exitCode;
}
