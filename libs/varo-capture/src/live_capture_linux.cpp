// Live capture on Linux: libpcap on every up, non-loopback interface (or the
// ones named by KORVANIX_PCAP_IFACES), filtered to the game's TCP ports.
// Handles are non-blocking and waited on with poll(), so an idle capture
// sleeps in the kernel until the receive timeout.
//
// Packets are delivered in batches: the kernel fills blocks of its ring
// (TPACKET_V3) and hands a block over when it is full or kDeliveryTimeout
// after its first packet, and each wake-up reads every packet that is ready.
// A busy game thus costs a few wake-ups a second instead of one a packet,
// and no packet waits in the kernel longer than kDeliveryTimeout.
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>

#include "varo_capture/live_capture.hpp"

namespace capture {
namespace {

class NoSession final : public CaptureSession {};

struct Handle {
    pcap_t* pcap = nullptr;
    int fd = -1;
    std::uint16_t component = 0;  // interface index
    std::uint16_t media = 0;
    std::uint32_t link = 0;
    // Packets stamped before this moment (the filter was in place) are
    // dropped, until the first one at or after it; see open_interface.
    timeval filtered_from{};
    bool started = false;
};

constexpr std::uint32_t kDltRawOld = 12;  // DLT_RAW on Linux
constexpr std::uint32_t kDltRaw = 14;

// The longest a packet may wait in the kernel's ring before it is handed
// over; events must reach the pipe within 50 ms of their packet, and every
// wake-up costs the whole chain (capture, publisher, the clients' writers).
constexpr int kDeliveryTimeoutMs = 20;

class PcapCapture final : public LiveCapture {
public:
    PcapCapture(std::vector<Handle> handles, std::chrono::milliseconds timeout)
        : handles_(std::move(handles)), timeout_(timeout) {}
    ~PcapCapture() override {
        for (auto& h : handles_) pcap_close(h.pcap);
    }

    support::Result<NextPacket, CaptureError> next_packet() override {
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        for (;;) {
            if (!pending_.empty()) return take();
            if (handles_.empty()) return NextPacket{NextKind::Ended, {}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            std::vector<pollfd> fds;
            for (const auto& h : handles_) fds.push_back({h.fd, POLLIN, 0});
            const int n = poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (n < 0) {
                if (errno == EINTR) {
                    if (std::chrono::steady_clock::now() >= deadline) return NextPacket{NextKind::Timeout, {}};
                    continue;
                }
                return support::err(CaptureError{CaptureError::Os{"poll", errno}});
            }
            if (n == 0) return NextPacket{NextKind::Timeout, {}};
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                Handle& h = handles_[i];
                current_ = &h;
                const int got = pcap_dispatch(h.pcap, -1, &PcapCapture::on_packet, reinterpret_cast<u_char*>(this));
                if (got < 0 || (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))) {
                    // The interface went away or failed: its part of the capture has ended.
                    if (got < 0) std::cerr << "coletor: pcap: " << pcap_geterr(h.pcap) << "\n";
                    h.fd = -2;
                }
            }
            std::erase_if(handles_, [](Handle& h) {
                if (h.fd != -2) return false;
                pcap_close(h.pcap);
                return true;
            });
            if (pending_.empty() && std::chrono::steady_clock::now() >= deadline)
                return NextPacket{NextKind::Timeout, {}};
        }
    }

    const std::vector<CaptureSource>& sources() const override { return sources_; }
    std::uint64_t trace_errors() const override { return 0; }
    bool packet_ready() const override { return !pending_.empty(); }

private:
    static void on_packet(u_char* user, const pcap_pkthdr* hdr, const u_char* bytes) {
        auto* self = reinterpret_cast<PcapCapture*>(user);
        Handle& h = *self->current_;
        if (!h.started) {
            if (timercmp(&hdr->ts, &h.filtered_from, <)) return;
            h.started = true;
        }
        QueuedPacket q;
        q.component = self->current_->component;
        q.media = self->current_->media;
        q.packet.link = self->current_->link;
        q.packet.t = static_cast<double>(hdr->ts.tv_sec) + static_cast<double>(hdr->ts.tv_usec) / 1e6;
        q.packet.data.assign(bytes, bytes + hdr->caplen);
        self->pending_.push_back(std::move(q));
    }

    NextPacket take() {
        QueuedPacket q = std::move(pending_.front());
        pending_.pop_front();
        count_source(sources_, q.component, q.media);
        return NextPacket{NextKind::Packet, std::move(q.packet)};
    }

    std::vector<Handle> handles_;
    std::chrono::milliseconds timeout_;
    std::deque<QueuedPacket> pending_;
    std::vector<CaptureSource> sources_;
    Handle* current_ = nullptr;
};

std::vector<std::string> capture_interfaces(std::string& error) {
    if (const char* env = std::getenv("KORVANIX_PCAP_IFACES"); env && *env) return parse_interface_list(env);
    std::vector<std::string> names;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0) {
        error = errbuf;
        return names;
    }
    for (pcap_if_t* d = all; d; d = d->next) {
        if (!(d->flags & PCAP_IF_UP) || (d->flags & PCAP_IF_LOOPBACK)) continue;
        if (std::strcmp(d->name, "any") == 0) continue;
        if (if_nametoindex(d->name) == 0) continue;  // not a network interface (usbmon, nflog, ...)
        names.push_back(d->name);
    }
    pcap_freealldevs(all);
    return names;
}

// Installing a filter on a running handle passes through a moment in which
// the kernel rejects every packet, while what the handle took in before it is
// kept (libpcap filters that in userland). A capture that started in the
// middle of a stream would then deliver a few segments, lose the ones of that
// moment and go on: a hole in the stream. Dropping everything that is already
// waiting once the filter is in place makes the loss a plain late start. The
// number of rounds is bounded, so that heavy traffic cannot keep it busy; what
// it drops is always older than what it leaves. Packets of that time that the
// kernel has not handed over yet (a block of the ring still filling) carry
// earlier time stamps than the moment the filter was in place, and the
// handle drops them as they come (Handle::filtered_from).
void discard_unfiltered_start(pcap_t* p) {
    auto ignore = [](u_char*, const pcap_pkthdr*, const u_char*) {};
    for (int round = 0; round < 64 && pcap_dispatch(p, -1, ignore, nullptr) > 0; ++round) {
    }
}

// A pcap handle on one interface, or nothing when its link type is not one
// the pipeline reads. Permission problems are reported as such.
support::Result<std::optional<Handle>, CaptureError> open_interface(const std::string& name, const std::string& filter) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(name.c_str(), errbuf);
    if (!p) {
        std::cerr << "coletor: pcap: " << name << ": " << errbuf << "\n";
        return std::optional<Handle>{};
    }
    pcap_set_snaplen(p, 262144);
    pcap_set_promisc(p, 0);
    // Not immediate mode: the ring's blocks hold packets back for at most the
    // timeout, so that one wake-up reads many of them.
    pcap_set_immediate_mode(p, 0);
    pcap_set_timeout(p, kDeliveryTimeoutMs);
    // The blocks hold packets at their own size: 16 MiB is thousands of game
    // packets, seconds of a raid's traffic that the loop may fall behind by.
    pcap_set_buffer_size(p, 16 << 20);
    const int rc = pcap_activate(p);
    if (rc == PCAP_ERROR_PERM_DENIED || rc == PCAP_ERROR_PROMISC_PERM_DENIED) {
        pcap_close(p);
        return support::err(CaptureError{CaptureError::NeedsAdmin{"pcap_activate", 5}});
    }
    if (rc < 0) {
        std::cerr << "coletor: pcap: " << name << ": " << pcap_geterr(p) << "\n";
        pcap_close(p);
        return std::optional<Handle>{};
    }
    Handle h;
    h.pcap = p;
    const int dlt = pcap_datalink(p);
    switch (dlt) {
        case 1: h.link = kLinkEthernet; h.media = kMediaEthernet; break;
        case 105: h.link = kLinkIeee80211; h.media = kMediaWifi; break;
        case kDltRaw:
        case kDltRawOld:
        case 101: h.link = kLinkRawIp; h.media = kMediaRawIp; break;
        default:
            std::cerr << "coletor: pcap: " << name << ": enlace " << dlt << " não suportado; interface ignorada\n";
            pcap_close(p);
            return std::optional<Handle>{};
    }
    bpf_program prog{};
    if (pcap_compile(p, &prog, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0 || pcap_setfilter(p, &prog) != 0) {
        std::cerr << "coletor: pcap: " << name << ": filtro: " << pcap_geterr(p) << "\n";
        pcap_freecode(&prog);
        pcap_close(p);
        return std::optional<Handle>{};
    }
    pcap_freecode(&prog);
    if (pcap_setnonblock(p, 1, errbuf) != 0 || (h.fd = pcap_get_selectable_fd(p)) < 0) {
        std::cerr << "coletor: pcap: " << name << ": " << errbuf << "\n";
        pcap_close(p);
        return std::optional<Handle>{};
    }
    gettimeofday(&h.filtered_from, nullptr);
    discard_unfiltered_start(p);
    h.component = static_cast<std::uint16_t>(if_nametoindex(name.c_str()));
    return std::optional<Handle>{h};
}

}  // namespace

support::Result<std::unique_ptr<CaptureSession>, CaptureError> start_capture_session(
    const std::vector<std::uint16_t>&) {
    // libpcap needs no session: each handle carries its own filter.
    return std::unique_ptr<CaptureSession>(new NoSession);
}

support::Result<std::unique_ptr<LiveCapture>, CaptureError> open_live_capture(
    const std::vector<std::uint16_t>& ports, std::chrono::milliseconds receive_timeout) {
    std::string error;
    const auto names = capture_interfaces(error);
    if (!error.empty()) std::cerr << "coletor: pcap: " << error << "\n";
    const std::string filter = game_port_filter(ports);
    std::vector<Handle> handles;
    for (const auto& name : names) {
        auto h = open_interface(name, filter);
        if (!h) {
            for (auto& o : handles) pcap_close(o.pcap);
            return support::err(std::move(h).error());
        }
        if (*h) handles.push_back(**h);
    }
    if (handles.empty()) return support::err(CaptureError{CaptureError::Os{"pcap_activate", -1}});
    return std::unique_ptr<LiveCapture>(new PcapCapture(std::move(handles), receive_timeout));
}

}  // namespace capture
