#include "ipc_control_server.hpp"

#include "collector_messages/frame.hpp"
#include "stop_notice.hpp"
#include "support/utf8.hpp"

namespace collector {

std::string sanitize_label(std::string_view label) {
    std::string out;
    out.reserve(std::min(label.size(), kMaxLabelChars * 4));
    std::size_t pos = 0;
    for (std::size_t n = 0; n < kMaxLabelChars && pos < label.size(); ++n) {
        char32_t cp;
        if (!support::utf8_next(label, pos, cp)) cp = 0xFFFD;
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) cp = U' ';
        support::utf8_append(out, cp);
    }
    return out;
}

void control_reader(ControlReaderContext ctx) {
    messages::Bytes payload;
    for (;;) {
        // The end of the stream, a failed read, a wrong version or an
        // oversized length (before its payload is read) ends the connection.
        auto frame = messages::read_frame_payload(*ctx.conn, payload);
        if (!frame || !*frame) return;
        auto msg = messages::decode_message(payload);
        if (!msg) return;
        if (msg->is<messages::PipeMessage::Stop>()) {
            ctx.stop->store(true);
            notify_stop();
        } else if (const auto* m = msg->get_if<messages::PipeMessage::Marker>()) {
            // A full queue drops this request; a queue nobody empties any more ends the connection.
            if (ctx.markers.try_send(MarkerRequest{m->t, sanitize_label(m->rotulo)}) == support::SendResult::Closed)
                return;
        }
    }
}

void control_pipe_thread(ControlServerContext ctx) {
    auto slots = std::make_shared<ClientSlots>(
        ctx.max_clients, "coletor: pipe de controle com " + std::to_string(ctx.max_clients) +
                             " conexões abertas; novas conexões são recusadas até uma fechar");
    serve_clients(
        *ctx.endpoint, "coletor: pipe de controle indisponível: ",
        [&](std::shared_ptr<collector_pipe::ByteStream> conn) {
            auto slot = ClientSlots::take(slots);
            if (!slot) return;  // the connection closes here
            start_cancellable(*ctx.threads, IpcThreads::Kind::Server,
                              ControlReaderContext{ctx.markers, ctx.stop, std::move(conn), std::move(slot)}, control_reader);
        },
        ctx.pacing);
}

}  // namespace collector
