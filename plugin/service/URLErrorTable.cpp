/*
 * Translates failures between the platform's URL-loading codes and ErrorCode, in both directions,
 * from a single table. The transfer stores its failure through twErrorOf and hands it on through
 * errorOf, so a code needs a row here to survive both steps: Timeout becomes -1001 and then
 * Timeout again.
 */
#include "plugin/service/URLErrorTable.h"

namespace tw {

std::span<const URLErrorRow> urlErrorTable()
{
    static const URLErrorRow rows[] = {
        {URLError::Unknown, ErrorCode::Unknown},
        {URLError::Cancelled, ErrorCode::Cancelled},
        {URLError::TimedOut, ErrorCode::Timeout},
        {URLError::UnsupportedURL, ErrorCode::BadAddress},
        {URLError::CannotFindHost, ErrorCode::NameNotFound},
        {URLError::CannotConnectToHost, ErrorCode::Connection},
        {URLError::NetworkConnectionLost, ErrorCode::ConnectionLost},
        {URLError::HTTPTooManyRedirects, ErrorCode::TooLarge},
        {URLError::NotConnectedToInternet, ErrorCode::Offline},
        {URLError::RedirectRefused, ErrorCode::Redirected},
        {URLError::BadServerResponse, ErrorCode::BadAnswer},
        {URLError::SecureConnectionFailed, ErrorCode::Secure},
        {URLError::ServerCertificateUntrusted, ErrorCode::Untrusted},
    };
    return rows;
}

ErrorCode errorCodeOfURLError(int urlError)
{
    for (const URLErrorRow& row : urlErrorTable()) {
        if (row.urlError == urlError)
            return row.code;
    }
    return ErrorCode::Unknown;
}

int urlErrorOfErrorCode(ErrorCode code)
{
    for (const URLErrorRow& row : urlErrorTable()) {
        if (row.code == code)
            return row.urlError;
    }
    // An ErrorCode without a row, such as HttpStatus, becomes -1 here and comes back from
    // errorCodeOfURLError as Unknown.
    return URLError::Unknown;
}

Error errorOf(const TWError& failure)
{
    return Error{errorCodeOfURLError(failure.code), failure.localizedDescription.toStdString()};
}

// Only the code makes the round trip unchanged; the description is taken from errorText, and
// errorOf later uses it as the message.
TWError twErrorOf(const Error& error, const QString& failingURLString)
{
    return TWError{urlErrorOfErrorCode(error.code), errorText(error), failingURLString};
}

} // namespace tw
