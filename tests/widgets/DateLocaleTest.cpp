// The due date reads and shows day/month/year as the suite's Spanish
// operators write it, whatever the workstation's locale: under C, C.UTF-8
// and English the box shows and reads Spain's form, and a Spanish
// workstation keeps its own variant. Each locale is a run of
// date_locale_probe: a locale is the whole process's. Qt takes a locale's
// conventions from its own data, by the name the environment gives, so
// the cases hold whether or not the machine generated those locales.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class DateLocaleTest : public QObject {
    Q_OBJECT
private slots:
    void dueDateIsDayMonthYear_data();
    void dueDateIsDayMonthYear();
};

void DateLocaleTest::dueDateIsDayMonthYear_data()
{
    QTest::addColumn<QStringList>("environment"); // after every LANG, LANGUAGE and LC_* was removed
    QTest::addColumn<QString>("shown");           // 10 February 2011
    QTest::newRow("C") << QStringList{"LANG=C", "LC_ALL=C"} << "10/2/2011";
    QTest::newRow("C.UTF-8") << QStringList{"LANG=C.UTF-8"} << "10/2/2011";
    QTest::newRow("nothing set") << QStringList{} << "10/2/2011";
    QTest::newRow("en_US.UTF-8") << QStringList{"LANG=en_US.UTF-8"} << "10/2/2011";
    // LC_ALL over a Spanish LANG: the workstation is English.
    QTest::newRow("en_US.UTF-8 in LC_ALL") << QStringList{"LANG=es_CO.UTF-8", "LC_ALL=en_US.UTF-8"} << "10/2/2011";
    QTest::newRow("es_ES.UTF-8") << QStringList{"LANG=es_ES.UTF-8"} << "10/2/2011";
    // Spanish variants keep their own form: two-digit months.
    QTest::newRow("es_CO.UTF-8") << QStringList{"LANG=es_CO.UTF-8"} << "10/02/2011";
    QTest::newRow("es_MX.UTF-8") << QStringList{"LANG=es_MX.UTF-8"} << "10/02/2011";
}

void DateLocaleTest::dueDateIsDayMonthYear()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, shown);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            env.remove(name);
    for (const QString& setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(MF_DATE_LOCALE_PROBE), {});
    QVERIFY2(probe.waitForFinished(30000), "the probe did not finish");
    QCOMPARE(probe.exitCode(), 0);
    const QString said = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    // "07/03/2018" is 7 March, taken without a box; the calendar opens on
    // it and names its month in Spanish.
    QCOMPARE(said, QStringLiteral("shown=%1\nstored=2018-03-07\nboxes=\nmonth=marzo").arg(shown));
}

QTEST_GUILESS_MAIN(DateLocaleTest)

#include "DateLocaleTest.moc"
