#pragma once

#include "protocol/Result.h"
#include "refservice/StoreConnection.h"

#include <memory>
#include <string>

namespace tw::refservice {

/// A connection to the PostgreSQL database at `address` (a "postgresql://"
/// address), which several instances of the service may share.
Result<std::unique_ptr<StoreConnection>> openPostgresConnection(const std::string& address);

/// The address with any password left out, for messages.
std::string printablePostgresAddress(const std::string& address);

} // namespace tw::refservice
