/*
 * Drives the server script, one run per command, and keeps the settings the script leaves in
 * server.env. They are empty until start has succeeded, and are read again after resume.
 */
#include "PrivateServer.h"

#include <QDir>
#include <QProcess>

#include <stdexcept>

PrivateServer::PrivateServer(QString script, QString folder)
    : script_(std::move(script)), folder_(QDir(folder).absolutePath())
{
}

void PrivateServer::start()
{
    run("start");
    // Reached only if the script succeeded, since run throws otherwise.
    settings_ = TestEnv::readServerEnv(folder_ + QStringLiteral("/server.env"));
}

void PrivateServer::stop()
{
    run("stop");
}

void PrivateServer::pause()
{
    run("pause");
}

void PrivateServer::resume()
{
    run("resume");
    settings_ = TestEnv::readServerEnv(folder_ + QStringLiteral("/server.env"));
}

void PrivateServer::run(const char* command)
{
    QProcess process;
    // Merged so that the exception carries the script's error output too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), {script_, QString::fromLatin1(command), folder_});
    // False as well when bash cannot be started; a script still running after 60 seconds is killed
    // below.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(QStringLiteral("fbserver %1 %2 failed: %3")
                                     .arg(QString::fromLatin1(command), folder_,
                                          QString::fromLocal8Bit(process.readAll()).trimmed())
                                     .toStdString());
    }
}
