/*
 * Lays out a folder as one machine's installation and builds the environment that points a job at
 * it. install writes the registry export and the server list; environment names that registry and
 * the runtime folder, so install must have run before a job starts. The state folder is a separate
 * argument and need not lie in here.
 */
#include "JobInstallation.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

// Made absolute because the path is written into the registry and the job's environment, and must
// hold in any working directory.
JobInstallation::JobInstallation(QString folder) : folder_(QDir(folder).absolutePath()) {}

void JobInstallation::install(const QString& entry) const
{
    const QDir dir(folder_);
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    // mkpath leaves the mode to the umask, while XDG_RUNTIME_DIR has to be its owner's alone
    // (0700).
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile registry(dir.filePath(QStringLiteral("registry.reg")));
    QFile servers(dir.filePath(QStringLiteral("SERVIDORES.cfg")));
    if (!registry.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !servers.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the machine's files in " + folder_.toStdString());
    registry.write("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n\"Directorio\"=\""
                   + folder_.toUtf8() + "\"\r\n");
    servers.write(entry.toUtf8() + "\r\n");
}

QProcessEnvironment JobInstallation::environment(const QString& stateHome, const Timeouts& timeouts,
                                                 const TestEnv::Server& login) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Firebird's client falls back on these two for a login, so inherited values must not reach
    // the job.
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VALMORA_REGISTRY"), folder_ + QStringLiteral("/registry.reg"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_ + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    env.insert(QStringLiteral("MODFACTURA_LOCK_TIMEOUT"), QString::number(timeouts.lock));
    env.insert(QStringLiteral("MODFACTURA_CONNECT_TIMEOUT"), QString::number(timeouts.connect));
    env.insert(QStringLiteral("MODFACTURA_REQUEST_TIMEOUT"), QString::number(timeouts.request));
    env.insert(QStringLiteral("MF_FAULT_USER"), login.sysdbaUser);
    env.insert(QStringLiteral("MF_FAULT_PASSWORD"), login.sysdbaPassword);
    return env;
}
