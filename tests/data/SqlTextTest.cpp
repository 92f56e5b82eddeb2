/*
 * Checks how SQL text is scanned: named parameters become question marks and are listed, quotes
 * and comments are passed over, and a simple select yields its table.
 */
#include <SqlText.h>

#include <gtest/gtest.h>

TEST(SqlText, NamedParametersBecomePositionalOutsideQuotesAndComments)
{
    const SqlText t("select ':X' as a, \":Y\" from t /* :Z */ where a = :ID and b=:Other -- :W\n and c = :ID");
    EXPECT_EQ(t.positional(),
              QByteArray("select ':X' as a, \":Y\" from t /* :Z */ where a = ? and b=? -- :W\n and c = ?"));
    // One entry per question mark in order, so a name used twice appears twice.
    EXPECT_EQ(t.parameterNames(), (QStringList{"ID", "Other", "ID"}));
}

TEST(SqlText, DoubledQuotesStayInsideTheText)
{
    const SqlText t("select 1 from t where p = 'O''K :N' and q = :Q");
    EXPECT_EQ(t.parameterNames(), QStringList{"Q"});
}

TEST(SqlText, TableOfASingleTableSelect)
{
    EXPECT_EQ(SqlText("SELECT * FROM FACTURAS WHERE FACT_ID = :ID").tableName(), QByteArray("FACTURAS"));
    EXPECT_EQ(SqlText("select x\nfrom\n  vendedores").tableName(), QByteArray("vendedores"));
    EXPECT_TRUE(SqlText("alter trigger FACTURAS_AU active").tableName().isEmpty());
}
