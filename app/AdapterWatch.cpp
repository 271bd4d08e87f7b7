#include "app/AdapterWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace murmel {

TAdapterWatch::TAdapterWatch(QObject* parent) : QObject(parent) {
    FSettle = new QTimer(this);
    FSettle->setSingleShot(true);
    FSettle->setInterval(kSettleMs);
    connect(FSettle, &QTimer::timeout, this, &TAdapterWatch::Changed);

    FSocket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (FSocket < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(FSocket);
        FSocket = -1;
        return;
    }
    FNotifier = new QSocketNotifier(FSocket, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TAdapterWatch::ReadMessages);
}

TAdapterWatch::~TAdapterWatch() {
    delete FNotifier;
    if (FSocket >= 0)
        ::close(FSocket);
}

void TAdapterWatch::ReadMessages() {
    // What the messages say is not needed: the list is made anew from libpcap's view. Only the
    // kernel may speak on this socket.
    bool fromKernel = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        sockaddr_nl sender{};
        socklen_t length = sizeof sender;
        const ssize_t got = ::recvfrom(FSocket, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0) {
            // ENOBUFS: messages were lost while the window was busy; something changed.
            if (errno == ENOBUFS)
                fromKernel = true;
            else if (errno == EINTR)
                continue;
            break;
        }
        if (sender.nl_pid == 0)
            fromKernel = true;
    }
    if (fromKernel)
        FSettle->start();
}

} // namespace murmel
