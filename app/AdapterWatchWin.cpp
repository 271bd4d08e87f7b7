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
    static_cast<TAdapterWatch*>(context)->SystemChanged();
}

} // namespace

TAdapterWatch::TAdapterWatch(QObject* parent) : QObject(parent) {
    FSettle = new QTimer(this);
    FSettle->setSingleShot(true);
    FSettle->setInterval(kSettleMs);
    connect(FSettle, &QTimer::timeout, this, &TAdapterWatch::Changed);
    // Wine answers NO_ERROR with no handle and never calls back (its notification is a stub):
    // registered then, with nothing to cancel.
    HANDLE notification = nullptr;
    FRegistered = NotifyIpInterfaceChange(AF_UNSPEC, OnInterfaceChange, this, FALSE,
                                          &notification) == NO_ERROR;
    if (FRegistered)
        FNotification = notification;
}

TAdapterWatch::~TAdapterWatch() {
    // Returns once no callback runs any more.
    if (FNotification)
        CancelMibChangeNotify2(static_cast<HANDLE>(FNotification));
}

void TAdapterWatch::SystemChanged() {
    // The timer lives on the user-interface thread, so it is started there; a call still queued
    // when the watch goes is dropped with its timer.
    QTimer* settle = FSettle;
    QMetaObject::invokeMethod(
        settle, [settle] { settle->start(); }, Qt::QueuedConnection);
}

void TAdapterWatch::ReadMessages() {}

} // namespace murmel

// The header beside the POSIX file is moc'd for that file only.
#include "moc_AdapterWatch.cpp"
