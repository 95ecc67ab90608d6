// Live capture on Linux: libpcap on every up, non-loopback interface (or the
// ones named by KORVANIX_PCAP_IFACES), filtered to the game's TCP ports.
// Handles are non-blocking and waited on with poll(), beside an eventfd that
// wake() writes, so an idle capture sleeps in the kernel until the receive
// timeout or a wake-up. Packets go to the caller straight from the ring.
// A capture that replaces another (the same ports) takes over its handles,
// ring buffers and compiled filter for the interfaces that are still there.
//
// Packets are delivered in batches: the kernel fills blocks of its ring
// (TPACKET_V3) and hands a block over when it is full or kDeliveryTimeout
// after its first packet, and each wake-up reads every packet that is ready.
// A busy game thus costs a few wake-ups a second instead of one a packet,
// and no packet waits in the kernel longer than kDeliveryTimeout.
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>

#include "varo_capture/live_capture.hpp"

namespace capture {
namespace {

class NoSession final : public CaptureSession {};

struct Handle {
    pcap_t* pcap = nullptr;
    int fd = -1;
    std::string name;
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
constexpr int kSnapLength = 262144;

// The longest a packet may wait in the kernel's ring before it is handed
// over; events must reach the pipe within 50 ms of their packet, and every
// wake-up costs the whole chain: the capture, the pipeline and one delivery
// to each event client, whose reader the kernel wakes for it (the larger part
// of a client's cost). 40 ms leaves 10 for the rest of the way.
constexpr int kDeliveryTimeoutMs = 40;

// The game-port filter compiled for one link type, shared by every handle of
// that type and by the captures that take them over.
struct CompiledFilter {
    int dlt = 0;
    bpf_program program{};
    CompiledFilter() = default;
    CompiledFilter(const CompiledFilter&) = delete;
    CompiledFilter& operator=(const CompiledFilter&) = delete;
    ~CompiledFilter() { pcap_freecode(&program); }
};

struct Filters {
    std::string text;
    std::vector<std::shared_ptr<CompiledFilter>> compiled;

    // The program for `p`'s link type, compiled on first use; null (with
    // pcap's reason in `p`) when it does not compile.
    const bpf_program* for_handle(pcap_t* p) {
        const int dlt = pcap_datalink(p);
        for (const auto& c : compiled)
            if (c->dlt == dlt) return &c->program;
        auto c = std::make_shared<CompiledFilter>();
        c->dlt = dlt;
        if (pcap_compile(p, &c->program, text.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) return nullptr;
        compiled.push_back(c);
        return &c->program;
    }
};

class PcapLeftovers final : public CaptureLeftovers {
public:
    PcapLeftovers(std::vector<Handle> handles, Filters filters)
        : handles(std::move(handles)), filters(std::move(filters)) {}
    ~PcapLeftovers() override {
        for (auto& h : handles) pcap_close(h.pcap);
    }
    std::vector<Handle> handles;
    Filters filters;
};

class PcapCapture final : public LiveCapture {
public:
    PcapCapture(std::vector<Handle> handles, Filters filters, std::chrono::milliseconds timeout, int wake_fd)
        : handles_(std::move(handles)), filters_(std::move(filters)), timeout_(timeout), wake_fd_(wake_fd) {}
    ~PcapCapture() override {
        for (auto& h : handles_) pcap_close(h.pcap);
        ::close(wake_fd_);
    }

    // A copy of each packet, for callers that keep packets between calls.
    support::Result<NextPacket, CaptureError> next_packet() override {
        if (!pending_.empty()) return take();
        auto got = next_packets([this](const PacketView& v) {
            pending_.emplace_back();
            pending_.back().assign(v);
            return true;
        });
        if (!got) return support::err(std::move(got).error());
        if (!pending_.empty()) return take();
        return NextPacket{*got == NextKind::Packet ? NextKind::Timeout : *got, {}};
    }

    // The packets straight from the ring's blocks, while the handle holds them.
    support::Result<NextKind, CaptureError> next_packets(const std::function<bool(const PacketView&)>& each) override {
        if (!pending_.empty()) {
            while (!pending_.empty()) {
                const CapturedPacket p = std::move(pending_.front());
                pending_.pop_front();
                if (!each(p)) break;
            }
            return NextKind::Packet;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        for (;;) {
            if (handles_.empty()) return NextKind::Ended;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            fds_.clear();
            for (const auto& h : handles_) fds_.push_back({h.fd, POLLIN, 0});
            fds_.push_back({wake_fd_, POLLIN, 0});
            const int n = poll(fds_.data(), fds_.size(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (n < 0) {
                if (errno == EINTR) {
                    if (std::chrono::steady_clock::now() >= deadline) return NextKind::Timeout;
                    continue;
                }
                return support::err(CaptureError{CaptureError::Os{"poll", errno}});
            }
            if (n == 0) return NextKind::Timeout;
            bool woken = false;
            if (fds_.back().revents != 0) {
                std::uint64_t count;
                (void)!::read(wake_fd_, &count, sizeof count);
                woken = true;
            }
            Dispatch d{this, nullptr, &each, 0, false};
            for (std::size_t i = 0; i < handles_.size() && !d.stopped; ++i) {
                if (fds_[i].revents == 0) continue;
                Handle& h = handles_[i];
                d.handle = &h;
                const int got = pcap_dispatch(h.pcap, -1, &PcapCapture::on_packet, reinterpret_cast<u_char*>(&d));
                if (got == PCAP_ERROR_BREAK) continue;  // `each` stopped; the rest waits in the ring
                if (got < 0 || (fds_[i].revents & (POLLERR | POLLHUP | POLLNVAL))) {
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
            if (d.delivered > 0) return NextKind::Packet;
            if (woken || std::chrono::steady_clock::now() >= deadline) return NextKind::Timeout;
        }
    }

    const std::vector<CaptureSource>& sources() const override { return sources_; }
    std::uint64_t trace_errors() const override { return 0; }
    bool packet_ready() const override { return !pending_.empty(); }

    void wake() override {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }

    std::unique_ptr<CaptureLeftovers> hand_over() override {
        auto left = std::make_unique<PcapLeftovers>(std::move(handles_), std::move(filters_));
        handles_.clear();
        return left;
    }

private:
    struct Dispatch {
        PcapCapture* self;
        Handle* handle;
        const std::function<bool(const PacketView&)>* each;
        std::size_t delivered;
        bool stopped;
    };

    static void on_packet(u_char* user, const pcap_pkthdr* hdr, const u_char* bytes) {
        auto* d = reinterpret_cast<Dispatch*>(user);
        Handle& h = *d->handle;
        if (d->stopped) return;
        if (!h.started) {
            if (timercmp(&hdr->ts, &h.filtered_from, <)) return;
            h.started = true;
        }
        count_source(d->self->sources_, h.component, h.media);
        ++d->delivered;
        const PacketView v{{bytes, hdr->caplen},
                           static_cast<double>(hdr->ts.tv_sec) + static_cast<double>(hdr->ts.tv_usec) / 1e6,
                           h.link};
        if (!(*d->each)(v)) {
            d->stopped = true;
            pcap_breakloop(h.pcap);
        }
    }

    NextPacket take() {
        NextPacket n{NextKind::Packet, std::move(pending_.front())};
        pending_.pop_front();
        return n;
    }

    std::vector<Handle> handles_;
    Filters filters_;
    std::chrono::milliseconds timeout_;
    int wake_fd_;
    std::vector<pollfd> fds_;
    std::deque<CapturedPacket> pending_;  // copies taken by next_packet and not yet returned
    std::vector<CaptureSource> sources_;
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
support::Result<std::optional<Handle>, CaptureError> open_interface(const std::string& name, Filters& filters) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(name.c_str(), errbuf);
    if (!p) {
        std::cerr << "coletor: pcap: " << name << ": " << errbuf << "\n";
        return std::optional<Handle>{};
    }
    pcap_set_snaplen(p, kSnapLength);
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
    const bpf_program* prog = filters.for_handle(p);
    if (!prog || pcap_setfilter(p, const_cast<bpf_program*>(prog)) != 0) {
        std::cerr << "coletor: pcap: " << name << ": filtro: " << pcap_geterr(p) << "\n";
        pcap_close(p);
        return std::optional<Handle>{};
    }
    if (pcap_setnonblock(p, 1, errbuf) != 0 || (h.fd = pcap_get_selectable_fd(p)) < 0) {
        std::cerr << "coletor: pcap: " << name << ": " << errbuf << "\n";
        pcap_close(p);
        return std::optional<Handle>{};
    }
    gettimeofday(&h.filtered_from, nullptr);
    discard_unfiltered_start(p);
    h.component = static_cast<std::uint16_t>(if_nametoindex(name.c_str()));
    h.name = name;
    return std::optional<Handle>{std::move(h)};
}

}  // namespace

support::Result<std::unique_ptr<CaptureSession>, CaptureError> start_capture_session(
    const std::vector<std::uint16_t>&) {
    // libpcap needs no session: each handle carries its own filter.
    return std::unique_ptr<CaptureSession>(new NoSession);
}

support::Result<std::unique_ptr<LiveCapture>, CaptureError> open_live_capture(
    const std::vector<std::uint16_t>& ports, std::chrono::milliseconds receive_timeout,
    std::unique_ptr<CaptureLeftovers> leftovers) {
    std::string error;
    const auto names = capture_interfaces(error);
    if (!error.empty()) std::cerr << "coletor: pcap: " << error << "\n";
    Filters filters;
    filters.text = game_port_filter(ports);
    // The previous capture's handles serve while their interface is the same
    // one (same name, same index) and their filter is this one.
    auto* old = dynamic_cast<PcapLeftovers*>(leftovers.get());
    if (old && old->filters.text != filters.text) {
        leftovers.reset();  // closed before new rings are made
        old = nullptr;
    }
    if (old) filters.compiled = std::move(old->filters.compiled);
    std::vector<Handle> handles;
    auto close_all = [&] {
        for (auto& o : handles) pcap_close(o.pcap);
    };
    for (const auto& name : names) {
        if (old) {
            auto it = std::find_if(old->handles.begin(), old->handles.end(), [&](const Handle& h) {
                return h.name == name && h.component == static_cast<std::uint16_t>(if_nametoindex(name.c_str()));
            });
            if (it != old->handles.end()) {
                handles.push_back(std::move(*it));
                old->handles.erase(it);
                continue;
            }
        }
        auto h = open_interface(name, filters);
        if (!h) {
            close_all();
            return support::err(std::move(h).error());
        }
        if (*h) handles.push_back(std::move(**h));
    }
    leftovers.reset();  // what was not taken over
    if (handles.empty()) return support::err(CaptureError{CaptureError::Os{"pcap_activate", -1}});
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        const int e = errno;
        close_all();
        return support::err(CaptureError{CaptureError::Os{"eventfd", e}});
    }
    return std::unique_ptr<LiveCapture>(new PcapCapture(std::move(handles), std::move(filters), receive_timeout, wake_fd));
}

}  // namespace capture
