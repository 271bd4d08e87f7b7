#pragma once
// The Windows build's <arpa/inet.h>: the byte-order and address functions come from Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
