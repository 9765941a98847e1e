/*
 * Checks the credential digest in two ways: against fixed MD5 values for chosen account and
 * password pairs, and for properties that hold whatever the input. The fixed values catch a change
 * in the joined text or its encoding, which would make stored or sent digests stop matching.
 */
#include "plugin/publish/TWStrings.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using tw::TWStrings;

namespace {

struct DigestCase
{
    const char* name;
    QString account;
    QString password;
    const char* digest; // md5 of "account:Tidewell:password" in UTF-8
};

// For "bob" and "secret" the hashed text is "bob:Tidewell:secret". With both parts empty it is
// ":Tidewell:", so empty input still gives a full digest.
TEST(CredentialDigest, KnownVectors)
{
    const DigestCase cases[] = {
        {"plain", "bob", "secret", "22439d8724e25d1d34ea6125a4029fe4"},
        {"short", "a", "b", "d1f795ccaa48fa4872864f03246215ff"},
        {"empty password", "alice", "", "992e8478d77b684bf5e84f8624662345"},
        {"both empty", "", "", "769efa62e127dc4a862cdaba091372d5"},
        {"latin accents", QString::fromUtf8("jürgen"), QString::fromUtf8("pässwörd"),
         "825f4cedcea02ff952c9ca71050301f6"},
        {"cjk and emoji", QString::fromUtf8("名前"), QString::fromUtf8("秘密🔑"),
         "84ee80498046032eca4bcedec5c05071"},
        // An unpaired surrogate has no UTF-8 form and is written as "?".
        {"unpaired surrogate", QStringLiteral("x") + QChar(0xD800), "p", "de774e7726aaf19943010f83fb734109"},
    };
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is case sensitive, so upper case hex digits would fail.
        EXPECT_EQ(TWStrings::makeDigestFromAccount(c.account, c.password), QString::fromLatin1(c.digest));
    }
}

TEST(CredentialDigest, IsAlways32LowerCaseHexDigitsAndRepeatable)
{
    static const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{32}$"));
    // Covers an empty name, letters outside ASCII and a name of 2000 characters; the digest's
    // length must not depend on them.
    const QString accounts[] = {"bob", "", QString::fromUtf8("Ünïcødé"), QString(2000, QChar('x'))};
    for (const QString& account : accounts) {
        const QString digest = TWStrings::makeDigestFromAccount(account, "pw");
        EXPECT_TRUE(lowerHex.match(digest).hasMatch()) << digest.toStdString();
        // A second call with the same input must agree, which rules out a salt or state kept
        // between calls. The next check changes only the case of one password letter and expects a
        // different digest.
        EXPECT_EQ(digest, TWStrings::makeDigestFromAccount(account, "pw"));
        EXPECT_NE(digest, TWStrings::makeDigestFromAccount(account, "pW"));
    }
}

} // namespace
