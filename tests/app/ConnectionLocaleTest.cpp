// The database the program opens is the one the operator named, whatever
// the workstation's locale: a company in a folder named "Contabilidad Año
// 2026" opens under a UTF-8 locale, under C, and under a locale the machine
// has not generated, through the server and with the embedded engine; a
// user name and password outside ASCII log in through the server. Each
// case is a process of its own (connection_locale_probe), since a locale
// is the whole process's.
#include <TestEnv.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>

namespace {

// A locale that the test machines do not generate (locale -a lists C,
// C.utf8 and POSIX only).
constexpr char missingLocale[] = "es_CO.UTF-8";

enum class Target { Server, Embedded };
enum class Login { Sysdba, Accented };
// The probe starts as the program does, or uses the data layer alone.
enum class Start { Program, DataLayer };

struct Case {
    const char* name;
    QStringList environment; // NAME=VALUE, after every LANG, LANGUAGE and LC_* was removed
    Target target;
    Login login;
    Start start;
    bool accentedFolder; // "Contabilidad Año 2026"; else "Contabilidad2026"
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectionLocaleTest : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        TestEnv::isolateEmbeddedEngine();
        // isql and db/create-company read the folder's name by the
        // character type too.
        qputenv("LC_ALL", "C.UTF-8");
        folders_ = new QTemporaryDir;
        const QString root = folders_->path();
        for (const bool accented : {true, false}) {
            const QString name = accented ? QStringLiteral("Contabilidad Año 2026") : QStringLiteral("Contabilidad2026");
            serverEntry_[accented] = TestEnv::createCompany(root + QStringLiteral("/servidor/") + name,
                                                            QStringLiteral("01"), TestEnv::Charset::Win1252,
                                                            TestEnv::DataSet::None, true);
            embeddedEntry_[accented] = TestEnv::createCompany(root + QStringLiteral("/local/") + name,
                                                              QStringLiteral("01"), TestEnv::Charset::Win1252,
                                                              TestEnv::DataSet::None, false);
        }
        // Drawn at each run, the name too: every case is a process of its
        // own, and they may run at once against the same server. The Ñ,
        // the Ó and the ñ are what matter.
        accentedUser_ = QStringLiteral("CAÑÓN_%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')).toUpper();
        accentedPassword_ = QStringLiteral("Contraseña%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        TestEnv::isql(TestEnv::databasePath(serverEntry_[true], QStringLiteral("01")),
                      QStringLiteral("create user \"%1\" password '%2';").arg(accentedUser_, accentedPassword_));
    }
    static void TearDownTestSuite()
    {
        try {
            TestEnv::isql(TestEnv::databasePath(serverEntry_[true], QStringLiteral("01")),
                          QStringLiteral("drop user \"%1\";").arg(accentedUser_));
        } catch (...) {
        }
        delete folders_;
        folders_ = nullptr;
    }

    static QTemporaryDir* folders_;
    static QString serverEntry_[2];
    static QString embeddedEntry_[2];
    static QString accentedUser_;
    static QString accentedPassword_;
};

QTemporaryDir* ConnectionLocaleTest::folders_ = nullptr;
QString ConnectionLocaleTest::serverEntry_[2];
QString ConnectionLocaleTest::embeddedEntry_[2];
QString ConnectionLocaleTest::accentedUser_;
QString ConnectionLocaleTest::accentedPassword_;

bool localeGenerated(const char* name)
{
    locale_t found = newlocale(LC_CTYPE_MASK, name, nullptr);
    if (found)
        freelocale(found);
    return found != nullptr;
}

TEST_P(ConnectionLocaleTest, opensTheDatabaseNamed)
{
    const Case& c = GetParam();
    for (const QString& setting : c.environment)
        if (setting.contains(QLatin1String(missingLocale)) && localeGenerated(missingLocale))
            GTEST_SKIP() << missingLocale << " is generated on this machine: the case needs a locale it lacks";
    ASSERT_TRUE(TestEnv::serverAvailable()) << "the private Firebird server is not running";
    const TestEnv::Server server = TestEnv::server();

    const QString entry = c.target == Target::Server ? serverEntry_[c.accentedFolder] : embeddedEntry_[c.accentedFolder];
    const QString database = TestEnv::databasePath(entry, QStringLiteral("01"));
    // The file as the server or the engine names it: the path after the host.
    const QString file = c.target == Target::Server ? database.mid(database.indexOf(QLatin1Char(':')) + 1) : database;
    const QString user = c.login == Login::Sysdba ? server.sysdbaUser : accentedUser_;
    const QString password = c.login == Login::Sysdba ? server.sysdbaPassword : accentedPassword_;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            env.remove(name);
    for (const QString& setting : c.environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("MF_PROBE_PASSWORD"), password);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(MF_CONNECTION_LOCALE_PROBE),
                {c.start == Start::Program ? QStringLiteral("program") : QStringLiteral("data"), database, user});
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the probe did not finish";
    const QString said = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    EXPECT_EQ(probe.exitCode(), 0) << said.toStdString() << probe.readAllStandardError().toStdString();
    EXPECT_EQ(said, QStringLiteral("user=%1\nfile=%2").arg(user, file)) << said.toStdString();
}

const Case cases[] = {
    {"utf8_server", {"LANG=C.UTF-8"}, Target::Server, Login::Sysdba, Start::Program, true},
    {"utf8_embedded", {"LANG=C.UTF-8"}, Target::Embedded, Login::Sysdba, Start::Program, true},
    {"c_server", {"LANG=C", "LC_ALL=C"}, Target::Server, Login::Sysdba, Start::Program, true},
    {"c_embedded", {"LANG=C", "LC_ALL=C"}, Target::Embedded, Login::Sysdba, Start::Program, true},
    {"missing_locale_server", {"LANG=es_CO.UTF-8"}, Target::Server, Login::Sysdba, Start::Program, true},
    {"missing_locale_embedded", {"LANG=es_CO.UTF-8"}, Target::Embedded, Login::Sysdba, Start::Program, true},
    {"utf8_accented_login", {"LANG=C.UTF-8"}, Target::Server, Login::Accented, Start::Program, true},
    {"c_accented_login", {"LANG=C", "LC_ALL=C"}, Target::Server, Login::Accented, Start::Program, true},
    {"missing_locale_accented_login", {"LANG=es_CO.UTF-8"}, Target::Server, Login::Accented, Start::Program, true},
    // The data layer alone, its character type left as C: the login is
    // taken as UTF-8 because the attach says so, not by the locale.
    {"data_layer_c_accented_login", {"LANG=C", "LC_ALL=C"}, Target::Server, Login::Accented, Start::DataLayer, false},
};

INSTANTIATE_TEST_SUITE_P(Locales, ConnectionLocaleTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

} // namespace
