/*
 * Checks that showing a text again through ShownText leaves the line edit as a fresh setText
 * would, even when the editor was disturbed in between. Each data row carries a function that
 * disturbs it, and the test runs that function between two shows of one text.
 */
#include "ShownText.h"

#include <QLineEdit>
#include <QTest>

#include <functional>

using Touch = std::function<void(QLineEdit&)>;
Q_DECLARE_METATYPE(Touch)

class ShownTextTest : public QObject {
    Q_OBJECT
private slots:
    void showingTheSameTextAgainResetsATouchedEditor_data();
    void showingTheSameTextAgainResetsATouchedEditor();
};

void ShownTextTest::showingTheSameTextAgainResetsATouchedEditor_data()
{
    QTest::addColumn<Touch>("touch");
    QTest::newRow("untouched") << Touch([](QLineEdit&) {});
    QTest::newRow("selected") << Touch([](QLineEdit& e) { e.selectAll(); });
    QTest::newRow("cursor moved") << Touch([](QLineEdit& e) { e.setCursorPosition(1); });
    // The text ends as it began, so only the modified flag and the undo history tell this row from
    // an untouched editor.
    QTest::newRow("typed back to the same text") << Touch([](QLineEdit& e) {
        QTest::keyClick(&e, Qt::Key_X);
        QTest::keyClick(&e, Qt::Key_Backspace);
    });
    QTest::newRow("marked modified") << Touch([](QLineEdit& e) { e.setModified(true); });
    QTest::newRow("set by someone else") << Touch([](QLineEdit& e) { e.setText(QStringLiteral("Otro")); });
}

void ShownTextTest::showingTheSameTextAgainResetsATouchedEditor()
{
    QFETCH(Touch, touch);
    QLineEdit editor;
    ShownText text(&editor);
    text.show(QStringLiteral("Peña"));
    touch(editor);

    // Left as setText would leave it.
    text.show(QStringLiteral("Peña"));
    QCOMPARE(editor.text(), QStringLiteral("Peña"));
    QVERIFY(!editor.hasSelectedText());
    // The cursor belongs at the end, after four characters.
    QCOMPARE(editor.cursorPosition(), 4);
    QVERIFY(!editor.isModified());
    QVERIFY(!editor.isUndoAvailable());
}

QTEST_MAIN(ShownTextTest)
#include "ShownTextTest.moc"
