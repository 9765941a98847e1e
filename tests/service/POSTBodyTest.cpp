#include "plugin/service/POSTMethod.h"
#include "plugin/service/ServiceExchange.h"
#include "support/LoopbackPeer.h"

#include <gtest/gtest.h>

using tw::test::LoopbackPeer;

namespace {

struct BodyCase
{
    const char* name;
    QMap<QString, QString> parameters;
    const char* body;
};

TEST(POSTParameters, EncodesValuesExactly)
{
    // Only some reserved characters are escaped: a=b&c d becomes a%3db%26c%20d, with lowercase hex
    // for the separators, but é becomes %C3%A9 in uppercase. A value of %20 becomes %2520, since
    // input is not taken as already encoded. QMap sorts its keys, which fixes the order of the
    // pairs.
    const BodyCase cases[] = {
        {"equals ampersand space", {{"v", "a=b&c d"}}, "v=a%3db%26c%20d"},
        {"plus stays", {{"v", "1+1"}}, "v=1+1"},
        {"percent", {{"v", "50%"}}, "v=50%25"},
        {"non-ascii", {{"v", QString::fromUtf8("é")}}, "v=%C3%A9"},
        {"empty value", {{"name", ""}}, "name="},
        {"null value", {{"name", QString()}}, "name="},
        {"other reserved stay", {{"v", ";/?:@$,"}}, "v=;/?:@$,"},
        {"escaped twice", {{"v", "%20"}}, "v=%2520"},
        {"several in key order",
         {{"login", "bob"}, {"action", "create"}, {"pluginBuildNumber", "625"}},
         "action=create&login=bob&pluginBuildNumber=625"},
        {"first value empty", {{"a", ""}, {"b", "x"}}, "a=&b=x"},
        {"empty dictionary", {}, ""},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        tw::TWURLRequest request;
        tw::setPOSTParameters(request, c.parameters);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, QByteArray(c.body));
    }
}

// A raw ampersand in a value would add a pair and a raw equals sign would add a second one to its
// pair, so both counts must match exactly.
TEST(POSTParameters, NoValueHoldsARawSeparator)
{
    const QString values[] = {"=", "&", "==&&", "a=b", "x&y=z", "&=&", QString::fromUtf8("é=&ü"), "%3d%26"};
    QMap<QString, QString> parameters;
    int index = 0;
    // The running number gives the names p0 to p7, so no value replaces another.
    for (const QString& value : values)
        parameters.insert(QStringLiteral("p%1").arg(index++), value);
    tw::TWURLRequest request;
    tw::setPOSTParameters(request, parameters);

    const QList<QByteArray> pairs = request.body.split('&');
    // A different count would make the loop below compare the wrong pieces, so the test stops
    // here.
    ASSERT_EQ(pairs.size(), parameters.size()) << request.body.toStdString();
    for (const QByteArray& pair : pairs) {
        EXPECT_EQ(pair.count('='), 1) << pair.toStdString();
        const QByteArray name = pair.left(pair.indexOf('='));
        const QByteArray value = pair.mid(pair.indexOf('=') + 1);
        // Decoding gives the value back.
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(value)), parameters.value(QString(name)));
    }
}

TEST(POSTParameters, PeerReceivesMethodAndBodyAsSent)
{
    const QMap<QString, QString> cases[] = {
        {},
        {{"v", "a=b&c d"}, {"w", QString::fromUtf8("é")}},
    };
    for (const auto& parameters : cases) {
        LoopbackPeer peer;
        ASSERT_TRUE(peer.isListening());
        peer.answerWith(LoopbackPeer::Response::empty());
        const tw::Result<tw::ServiceReply> result = tw::askService(peer.url("/form"), parameters, 5.0);
        EXPECT_STREQ(tw::outcomeName(result), "empty answer");
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/form");
        EXPECT_EQ(requests[0].body, tw::formEncodedParameters(parameters).toUtf8());
        EXPECT_EQ(requests[0].formFields(), parameters);
    }
}

} // namespace
