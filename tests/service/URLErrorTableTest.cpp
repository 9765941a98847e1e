#include "plugin/service/URLErrorTable.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Every code the transport reports, there and back without loss.
TEST(URLErrorTable, MapsEachCodeThereAndBack)
{
    const int transportCodes[] = {
        tw::URLError::Unknown,
        tw::URLError::Cancelled,
        tw::URLError::TimedOut,
        tw::URLError::UnsupportedURL,
        tw::URLError::CannotFindHost,
        tw::URLError::CannotConnectToHost,
        tw::URLError::NetworkConnectionLost,
        tw::URLError::HTTPTooManyRedirects,
        tw::URLError::RedirectRefused,
        tw::URLError::BadServerResponse,
        tw::URLError::NotConnectedToInternet,
        tw::URLError::SecureConnectionFailed,
        tw::URLError::ServerCertificateUntrusted,
    };
    std::set<tw::ErrorCode> seen;
    for (const int code : transportCodes) {
        SCOPED_TRACE(code);
        const tw::ErrorCode mapped = tw::errorCodeOfURLError(code);
        EXPECT_TRUE(seen.insert(mapped).second) << "two URL codes share one ErrorCode";
        EXPECT_EQ(tw::urlErrorOfErrorCode(mapped), code);

        const tw::TWError failure{code, QStringLiteral("Could not connect to the server."),
                                  QStringLiteral("http://127.0.0.1:1/service")};
        const tw::TWError back = tw::twErrorOf(tw::errorOf(failure), failure.failingURLString);
        EXPECT_EQ(back.code, failure.code);
        EXPECT_EQ(back.localizedDescription, failure.localizedDescription);
        EXPECT_EQ(back.failingURLString, failure.failingURLString);
    }
    EXPECT_EQ(tw::urlErrorTable().size(), std::size(transportCodes));
    EXPECT_EQ(tw::errorCodeOfURLError(-424242), tw::ErrorCode::Unknown);
    EXPECT_EQ(tw::urlErrorOfErrorCode(tw::ErrorCode::StoreFailed), tw::URLError::Unknown);
}

} // namespace
