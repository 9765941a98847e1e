#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tw {

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void performOnMainThreadAndWait(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no main loop to hand the work to; the
    // caller's thread is then the only one that can run it.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

} // namespace tw
