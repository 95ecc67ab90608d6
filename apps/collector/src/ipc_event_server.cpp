#include "ipc_event_server.hpp"

#include <cstdint>
#include <span>

#include "collector_messages/frame.hpp"

namespace collector {

void client_writer_thread(WriterContext ctx) {
    // The greeting and the retained state, framed into one write.
    messages::Bytes out;
    for (const auto& m : ctx.initial) {
        if (!messages::append_frame(out, m)) return;
    }
    ctx.initial.clear();
    if (!out.empty() && !messages::write_all(*ctx.conn, out).ok()) return;
    // Each wake takes everything waiting and writes it with one call; a
    // lone batch is written from where the publisher left it. While this
    // thread waits with nothing queued, the publisher may write to the
    // connection itself (never while a batch is queued or being written
    // here, so that the order holds).
    std::vector<SharedBatch> batches;
    while (ctx.queue.recv_batch(batches, SIZE_MAX)) {
        std::span<const std::uint8_t> bytes;
        if (batches.size() == 1) {
            bytes = batches.front()->frames;
        } else {
            out.clear();
            for (const SharedBatch& b : batches) out.insert(out.end(), b->frames.begin(), b->frames.end());
            bytes = out;
        }
        const bool ok = messages::write_all(*ctx.conn, bytes).ok();
        batches.clear();
        if (!ok) return;
    }
}

void event_pipe_thread(EventServerContext ctx) {
    auto slots = std::make_shared<ClientSlots>(
        ctx.max_clients, "coletor: pipe de eventos com " + std::to_string(ctx.max_clients) +
                             " clientes; novas conexões são recusadas até um sair");
    serve_clients(
        *ctx.endpoint, "coletor: pipe de eventos indisponível: ",
        [&](std::shared_ptr<collector_pipe::ByteStream> conn) {
            auto slot = ClientSlots::take(slots);
            if (!slot) return;  // the connection closes here
            auto [tx, rx] = client_queue();
            WriterContext w{std::move(rx), {}, std::move(conn), std::move(slot)};
            w.initial.push_back(messages::clone_message(ctx.greeting));
            // While the writer waits with nothing queued, the publisher
            // writes to the connection itself what it takes at once.
            for (auto& m : ctx.publisher.register_client(std::move(tx), w.conn)) w.initial.push_back(std::move(m));
            // Without a thread the context is released here, and the
            // publisher drops the client silently at its next message.
            start_cancellable(*ctx.threads, IpcThreads::Kind::Writer, std::move(w), client_writer_thread);
        },
        ctx.pacing);
}

}  // namespace collector
