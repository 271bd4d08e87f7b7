// Windows: the system's IP interface notification (NotifyIpInterfaceChange) stands for the
// kernel's route messages. Its callback comes on a system thread and only starts the settle
// timer on the user-interface thread.
#include "app/AdapterWatch.h"

#include <QMetaObject>
#include <QTimer>

// In this order: the interface table needs the address types first.
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>

#include <netioapi.h>

namespace murmel {

namespace {

void WINAPI OnInterfaceChange(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
    auto* settle = static_cast<QTimer*>(context);
    QMetaObject::invokeMethod(
        settle, [settle] { settle->start(); }, Qt::QueuedConnection);
}

} // namespace

TAdapterWatch::TAdapterWatch(QObject* parent) : QObject(parent) {
    FSettle = new QTimer(this);
    FSettle->setSingleShot(true);
    FSettle->setInterval(kSettleMs);
    connect(FSettle, &QTimer::timeout, this, &TAdapterWatch::Changed);
    HANDLE notification = nullptr;
    if (NotifyIpInterfaceChange(AF_UNSPEC, OnInterfaceChange, FSettle, FALSE, &notification) ==
        NO_ERROR)
        FNotification = notification;
}

TAdapterWatch::~TAdapterWatch() {
    // Returns once no callback runs any more.
    if (FNotification)
        CancelMibChangeNotify2(static_cast<HANDLE>(FNotification));
}

void TAdapterWatch::ReadMessages() {}

} // namespace murmel

// The header beside the POSIX file is moc'd for that file only.
#include "moc_AdapterWatch.cpp"
