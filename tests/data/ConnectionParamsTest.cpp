/*
 * Pins down how connection settings, kept as ordered Name=value lines, are looked up and replaced.
 */
#include <ConnectionParams.h>

#include <gtest/gtest.h>

TEST(ConnectionParams, NamesMatchWithoutCaseAndTakeTheNewSpelling)
{
    ConnectionParams p({"Database=x", "Password=default", "User_Name=sysdba"});
    // A match rewrites its line in place; an unmatched name, RoleName below, goes last.
    p.setValue("password", "secreta");
    p.setValue("DATABASE", "y");
    p.setValue("RoleName", "r");
    EXPECT_EQ(p.lines(), (QStringList{"DATABASE=y", "password=secreta", "User_Name=sysdba", "RoleName=r"}));
    EXPECT_EQ(p.value("PASSWORD"), "secreta");
    EXPECT_EQ(p.value("absent"), QString());
}

TEST(ConnectionParams, ValueMayHoldEqualsSigns)
{
    ConnectionParams p;
    // Splitting at the last equals sign would lose this value.
    p.setValue("Password", "a=b=");
    EXPECT_EQ(p.value("password"), "a=b=");
    EXPECT_EQ(p.lines().size(), 1);
}
