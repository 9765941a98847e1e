#pragma once

#include <QByteArray>

// Generic passwords in the Secret Service, one per (service, account) pair,
// stored with the attributes service=<service> and account=<account> so that
// `secret-tool lookup service Tidewell account NAME` finds them.
namespace tw::secret {
inline constexpr int kSuccess = 0;
inline constexpr int kItemNotFound = -25300;
inline constexpr int kServiceNotAvailable = -25291; // no secret service reachable
inline constexpr int kOperationFailed = -25293;     // the service refused or failed

int findGenericPassword(const QByteArray& service, const QByteArray& account, QByteArray* password);
int deleteGenericPassword(const QByteArray& service, const QByteArray& account);
int addGenericPassword(const QByteArray& service, const QByteArray& account, const QByteArray& password);
} // namespace tw::secret
