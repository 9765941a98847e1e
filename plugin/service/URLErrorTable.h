#pragma once

#include "plugin/service/ErrorText.h"
#include "plugin/service/TWURLConnection.h"
#include "protocol/Result.h"

#include <QString>
#include <span>

namespace tw {

// One row per error code of the platform's URL loading: the ErrorCode that
// stands for it everywhere else. Each ErrorCode appears at most once, so a
// failure keeps its exact code on the way there and back.
struct URLErrorRow
{
    int urlError;
    ErrorCode code;
};

std::span<const URLErrorRow> urlErrorTable();

// The ErrorCode of a URL-loading code; Unknown for a code not in the table.
ErrorCode errorCodeOfURLError(int urlError);
// The URL-loading code of an ErrorCode; URLError::Unknown for a code that
// no transport failure has.
int urlErrorOfErrorCode(ErrorCode code);

// A transport failure as the exchange's error, and back as the platform's
// error object with the address it failed at.
Error errorOf(const TWError& failure);
TWError twErrorOf(const Error& error, const QString& failingURLString);

} // namespace tw
