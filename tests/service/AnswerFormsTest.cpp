// Answer forms that servers send and the exchange reads: every compression
// it offers (gzip, zlib and raw deflate), heads with folded header lines and
// heads whose lines end in a bare line feed.
#include "ServiceTestSupport.h"
#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"
#include "support/HostilePeer.h"

#include <gtest/gtest.h>
#include <zlib.h>

using tw::test::HostilePeer;

namespace {

// Holds a list as well as a string, so the comparison covers nesting and order.
const QVariantMap kAnswer{{"result", "ok"}, {"calendars", QVariantList{"Work", "Home"}}};

// `bytes` compressed with deflate: windowBits 15 gives the zlib form, -15
// the raw form, 31 the gzip form.
QByteArray compressed(const QByteArray& bytes, int windowBits)
{
    // Zeroing the structure leaves the allocator pointers null, which makes zlib use its own.
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() needs the initialised stream, so it comes after deflateInit2(). With that
    // much room one call with Z_FINISH completes the output, and no loop is needed.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size())) + 64), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer to the bytes actually written; the unused tail is uninitialised and must not
    // be sent.
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

struct FormCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    QByteArray (*answer)(const QByteArray& body);
    // A header field of the response and the value it must be read as.
    const char* field = nullptr;
    // Used only when `field` is set; cases without a field check the body alone.
    const char* value = nullptr;
};

// `head` must already end with its line ending. The length is that of the body as sent, so a
// compressed body is passed in compressed. The second line ending makes the empty line that closes
// the head.
QByteArray withLength(const QByteArray& head, const QByteArray& body, const char* lineEnd = "\r\n")
{
    return head + "Content-Length: " + QByteArray::number(body.size()) + lineEnd + lineEnd + body;
}

const FormCase kFormCases[] = {
    {"Plain", [](const QByteArray& b) { return withLength("HTTP/1.1 200 OK\r\n", b); }},
    {"Gzip",
     [](const QByteArray& b) {
         return withLength("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", compressed(b, 31));
     }},
    {"ZlibDeflate",
     [](const QByteArray& b) {
         // This case and the raw one below send the same header, so only the first bytes of the
         // body tell the two forms apart.
         return withLength("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n", compressed(b, 15));
     }},
    {"RawDeflate",
     [](const QByteArray& b) {
         return withLength("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n", compressed(b, -15));
     }},
    {"RawDeflateChunked",
     [](const QByteArray& b) {
         // The compressed stream is cut in the middle, so neither chunk can be decompressed on its
         // own. Chunk sizes are hexadecimal: a half of 60 bytes is announced as "3c". The chunk of
         // size 0 ends the body.
         const QByteArray z = compressed(b, -15);
         const QByteArray half = z.left(z.size() / 2);
         const QByteArray rest = z.mid(z.size() / 2);
         return "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n" +
                QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n" +
                QByteArray::number(rest.size(), 16) + "\r\n" + rest + "\r\n0\r\n\r\n";
     }},
    {"FoldedHeaderLines",
     [](const QByteArray& b) {
         // Two spaces begin one continuation line and a tab the other; each fold must be read as a
         // single space, giving "first second third".
         return withLength(
             "HTTP/1.1 200 OK\r\nX-Note: first\r\n  second\r\n\tthird\r\nContent-Type: text/xml\r\n", b);
     },
     "X-Note", "first second third"},
    {"BareLineFeeds",
     [](const QByteArray& b) {
         return withLength("HTTP/1.1 200 OK\nContent-Type: text/xml\nX-Note: bare\n", b, "\n");
     },
     "X-Note", "bare"},
    {"BareLineFeedsCompressed",
     [](const QByteArray& b) {
         return withLength("HTTP/1.1 200 OK\nContent-Encoding: deflate\n", compressed(b, -15), "\n");
     }},
    {"UntilClose", [](const QByteArray& b) { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + b; }},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the structure.
void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << c.name;
}

class AnswerForms : public ::testing::TestWithParam<FormCase>
{
};

TEST_P(AnswerForms, AreRead)
{
    const FormCase& c = GetParam();
    const QByteArray answer = c.answer(tw::xmlPropertyList(kAnswer));
    // `answer` is captured by reference and declared before the peer, so it outlives the peer. A
    // connection that brings no request gets no answer.
    HostilePeer peer([&answer](HostilePeer::Connection& connection) {
        if (!connection.readRequest().isEmpty())
            connection.send(answer);
    });
    ASSERT_TRUE(peer.isListening());
    tw::TWURLRequest request = tw::TWURLRequest::requestWithURL(
        QUrl(peer.url("/service")), tw::TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 5.0);
    request.method = "POST";
    request.body = "login=bob";
    std::optional<tw::TWURLResponse> response;
    std::optional<tw::TWError> error;
    const auto data = tw::TWURLConnection::sendSynchronousRequest(request, &response, &error);
    // The error is checked first because its text explains a failure better than the missing data
    // would.
    ASSERT_FALSE(error) << error->localizedDescription.toStdString();
    ASSERT_TRUE(data);
    const tw::ServiceReply reply = tw::ServiceReply::read(*data);
    ASSERT_TRUE(reply.answer());
    EXPECT_EQ(*reply.answer(), kAnswer);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 200);
    if (c.field) {
        QByteArray value;
        // Header names are compared without regard to case. If a field came more than once, the
        // last one would count.
        for (const auto& [name, fieldValue] : response->headerFields) {
            if (name.compare(c.field, Qt::CaseInsensitive) == 0)
                value = fieldValue;
        }
        EXPECT_EQ(value, c.value);
    }
    // A second connection would mean the request was repeated, which could hide an answer that was
    // not read the first time.
    EXPECT_EQ(peer.connectionCount(), 1);
}

// The name in each case replaces the running number, giving for example
// Service/AnswerForms.AreRead/Gzip.
INSTANTIATE_TEST_SUITE_P(Service, AnswerForms, ::testing::ValuesIn(kFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
