#include "ipc_event_server.hpp"

#include <chrono>
#include <thread>

#include "collector_messages/frame.hpp"

namespace collector {

namespace {

// Frames are gathered and written together up to about this many bytes; each
// frame is still whole and in order, and this writer is the connection's only one.
constexpr std::size_t kWriteBatchBytes = 64 * 1024;
constexpr std::size_t kQueueBatch = 256;
// When messages come faster than the writer wakes (more than one was waiting)
// but only a few at a time, the writer lets more gather before it takes the
// queue again: waking for every message or two costs a thread switch and a
// write each and caps what a client can receive per second. A lone message
// (a quiet stream) is written at once and pays no pause.
constexpr std::size_t kSmallBatch = 32;
constexpr auto kGatherPause = std::chrono::microseconds(200);

class FrameBatch {
public:
    explicit FrameBatch(messages::ByteStream& conn) : conn_(conn) { buf_.reserve(kWriteBatchBytes + 4096); }

    // False when the message cannot be framed or a write failed; frames
    // gathered before it are written first.
    bool add(const messages::PipeMessage& msg) {
        if (!messages::append_frame(buf_, msg)) {
            flush();
            return false;
        }
        return buf_.size() < kWriteBatchBytes || flush();
    }

    bool flush() {
        if (buf_.empty()) return true;
        const bool ok = messages::write_all(conn_, buf_).ok();
        buf_.clear();
        return ok;
    }

private:
    messages::ByteStream& conn_;
    messages::Bytes buf_;
};

}  // namespace

void client_writer_thread(WriterContext ctx) {
    FrameBatch out(*ctx.conn);
    for (const auto& m : ctx.initial) {
        if (!out.add(m)) return;
    }
    ctx.initial.clear();
    if (!out.flush()) return;
    std::vector<SharedMessage> batch;
    batch.reserve(kQueueBatch);
    while (ctx.queue.recv_batch(batch, kQueueBatch)) {
        for (const SharedMessage& m : batch) {
            if (!out.add(*m)) return;
        }
        const bool small = batch.size() > 1 && batch.size() < kSmallBatch;
        batch.clear();
        if (!out.flush()) return;
        if (small) std::this_thread::sleep_for(kGatherPause);
    }
}

void event_pipe_thread(EventServerContext ctx) {
    auto slots = std::make_shared<ClientSlots>(
        ctx.max_clients, "coletor: pipe de eventos com " + std::to_string(ctx.max_clients) +
                             " clientes; novas conexões são recusadas até um sair");
    serve_clients(
        *ctx.endpoint, "coletor: pipe de eventos indisponível: ",
        [&](std::shared_ptr<messages::ByteStream> conn) {
            auto slot = ClientSlots::take(slots);
            if (!slot) return;  // the connection closes here
            auto [tx, rx] = support::bounded_channel<SharedMessage>(kClientQueueCapacity);
            WriterContext w{std::move(rx), {}, std::move(conn), std::move(slot)};
            w.initial.push_back(messages::clone_message(ctx.greeting));
            for (auto& m : ctx.publisher.register_client(std::move(tx))) w.initial.push_back(std::move(m));
            // Without a thread the context is released here, and the
            // publisher drops the client silently at its next message.
            start_cancellable(*ctx.threads, IpcThreads::Kind::Writer, std::move(w), client_writer_thread);
        },
        ctx.pacing);
}

}  // namespace collector
