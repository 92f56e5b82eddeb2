#include "Program.h"

#include "Pictures.h"
#include "TerminationSignals.h"

#include <SqlConnection.h>
#include <TfModFactura.h>
#include <Tfdm.h>

#include <QApplication>

#include <memory>

int Program::run(const QStringList& launchArguments)
{
    QApplication::setWindowIcon(Pictures::applicationIcon());
    // A request to end from outside closes the window as its close box does.
    TerminationSignals ending;
    // The window's providers read the data module's queries, so it comes first.
    auto dataModule = std::make_unique<Tfdm>();
    auto window = std::make_unique<TfModFactura>(launchArguments);
    QObject::connect(&ending, &TerminationSignals::received, window.get(), &TfModFactura::requestClose);
    window->show();
    window->activateWindow();
    const int exitCode = QApplication::exec();
    window.reset();
    // The process ends here and the connection holds nothing uncommitted:
    // it goes without a word to the server (main's FbClient::shutdown
    // closes the link), sparing the end three round trips.
    dataModule->Valmora->leaveAtExit();
    dataModule.reset();
    return exitCode;
}
