/*
 * A mutex guards the process-wide dictionary; readers get their own copy, which a later set leaves
 * unchanged.
 */
#include "host/sdk/HostApplication.h"

#include <QMutex>

namespace host {
namespace {
QMutex s_mutex;
QVariantMap s_info;
} // namespace

void HostApplication::setMainBundleInfo(const QVariantMap& info)
{
    QMutexLocker lock(&s_mutex);
    s_info = info;
}

QVariantMap HostApplication::mainBundleInfo()
{
    QMutexLocker lock(&s_mutex);
    return s_info;
}

} // namespace host
