// The reference for the collector's unpaced replay: a plain libpcap walk of
// a capture file (pcap_next_ex over every packet, touching each packet's
// first byte), the least a reader of the file must do.
//
//   bench_pcap_walk FILE
#include <pcap/pcap.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_pcap_walk FILE\n", stderr);
        return 2;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_open_offline(argv[1], errbuf);
    if (!p) {
        std::fprintf(stderr, "bench_pcap_walk: %s\n", errbuf);
        return 1;
    }
    pcap_pkthdr* hdr = nullptr;
    const u_char* data = nullptr;
    unsigned long long packets = 0, bytes = 0, first = 0;
    int rc;
    while ((rc = pcap_next_ex(p, &hdr, &data)) == 1) {
        ++packets;
        bytes += hdr->caplen;
        if (hdr->caplen) first += data[0];
    }
    if (rc == PCAP_ERROR) std::fprintf(stderr, "bench_pcap_walk: %s\n", pcap_geterr(p));
    pcap_close(p);
    std::printf("%llu packets, %llu bytes (%llu)\n", packets, bytes, first);
    return rc == PCAP_ERROR ? 1 : 0;
}
