#pragma once
// Debian's <pcap/pcap.h> for the Windows build, plus what its Windows branch leaves out: the two
// FILE* entry points it turns into macros over operating-system handles, and the selectable
// descriptor, which Windows has not. Declared here as functions, so that the loader's table
// (capture/PacketDriver.h) has their types; a Windows libpcap does not export them, so their
// slots stay unbound and the callers take their other ways.
#include_next <pcap/pcap.h>

#undef pcap_fopen_offline
#undef pcap_dump_fopen
extern "C" {
pcap_t* pcap_fopen_offline(FILE*, char*);
pcap_dumper_t* pcap_dump_fopen(pcap_t*, FILE*);
int pcap_get_selectable_fd(pcap_t*);
}
