#pragma once

#include "protocol/Result.h"

#include <QString>

namespace tw {

// An error's message as text for the author: a transport's description, a
// service's refusal, or the text a page shows in place of its calendar.
inline QString errorText(const Error& error)
{
    return QString::fromStdString(error.message);
}

} // namespace tw
