// The driver's reading of a job's lines: the moments the job stamps on them
// are taken off the text and time the operator's answer, which is the first
// box, lookup shown or end after the moment the fault bit, and nothing else.
#include "JobProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace {

// A job that prints these lines and ends.
JobProcess printing(const QString& lines)
{
    // The shell's printf turns each backslash-n into a newline; since the text is its format, a
    // percent sign in it would be interpreted. The second "sh" fills $0, so the text arrives as
    // $1.
    return JobProcess(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("printf \"$1\""), QStringLiteral("sh"), lines},
                      QProcessEnvironment::systemEnvironment());
}

// Every expected delay is a difference of printed stamps, so the speed of the machine running the
// test does not matter.
TEST(JobProcessTest, timesTheAnswerFromTheMomentByTheJobsOwnStamps)
{
    struct Case {
        const char* name;
        const char* printed;
        const char* moment;
        qint64 delay;
    };
    // In the second case neither "invoice not found" nor the unstamped line counts as an answer,
    // so the delay runs to the end: 3200 - 200 = 3000. In the fourth the box at 10 precedes the
    // moment and is passed over, giving 30 - 20 = 10.
    const Case cases[] = {
        {"a box", "@100 save begins\\n@200 F2 pressed\\n@1700 box: Error\\n@1800 end 0\\n", "F2 pressed", 1500},
        {"the end, past lines that answer no one",
         "@200 F2 pressed\\n@900 invoice not found\\nnot stamped\\n@3200 end 0\\n", "F2 pressed", 3000},
        {"what a lookup shows", "@50 lookup begins\\n@60 lookup runs\\n@4060 shown: nit 1, due NULL, salesperson 2\\n",
         "lookup runs", 4000},
        {"only what came after the moment", "@10 box: before\\n@20 F2 pressed\\n@30 end 1\\n", "F2 pressed", 10},
        {"no answer: the program was killed", "@200 F2 pressed\\n", "F2 pressed", -1},
        {"no moment: the fault never bit", "@200 save begins\\n@300 end 0\\n", "F2 pressed", -1},
        {"an answer without a stamp is no answer", "@200 F2 pressed\\nend 0\\n", "F2 pressed", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobProcess job = printing(QString::fromUtf8(c.printed));
        // Must come before answerDelay, which looks only at lines already collected.
        ASSERT_TRUE(job.waitForEnd(10000));
        EXPECT_EQ(job.answerDelay(QString::fromUtf8(c.moment)), c.delay);
    }
}

TEST(JobProcessTest, linesReadWithoutTheirStampsWhetherWaitedForOrReadAtTheEnd)
{
    const QString printed = QStringLiteral("@5 save begins\\n@7 box: No se pudo grabar\\nplain line\\n@9 end 0\\n");
    JobProcess waited = printing(printed);
    // This job's first lines go through readLines, the other's all through the final read in
    // waitForEnd; both ways must give the same text.
    EXPECT_TRUE(waited.waitForLine(QStringLiteral("save begins"), 10000));
    ASSERT_TRUE(waited.waitForEnd(10000));
    JobProcess atEnd = printing(printed);
    ASSERT_TRUE(atEnd.waitForEnd(10000));
    for (const JobProcess* job : {&waited, &atEnd}) {
        EXPECT_EQ(job->lines(), (QStringList{QStringLiteral("save begins"), QStringLiteral("box: No se pudo grabar"),
                                             QStringLiteral("plain line"), QStringLiteral("end 0")}));
        EXPECT_EQ(job->boxes(), QStringList{QStringLiteral("No se pudo grabar")});
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Made before any test starts a QProcess.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
