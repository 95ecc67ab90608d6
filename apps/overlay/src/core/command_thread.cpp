/*
 * Runs the command thread's loop. Each line from the reader is prepared: skipped lines are
 * dropped, rejected lines become a ComandoInvalido event on `out`, and accepted commands go to the
 * frame loop's channel with a repaint request so a frame applies them at once.
 */
#include "core/command.hpp"

namespace overlay {

void stdin_thread(support::Sender<Command> sender, std::shared_ptr<RepaintScheduler> repaint, LineOutput& out,
                  std::unique_ptr<support::ByteSource> input, std::shared_ptr<std::atomic<bool>> input_ended) {
    CommandLineReader reader(std::move(input));
    for (;;) {
        auto line = reader.next();
        if (!line) break;
        LineOutcome o = prepare_command_line(line->text, line->cut);
        switch (o.kind) {
            case LineOutcome::Kind::Skip: continue;
            case LineOutcome::Kind::Reject:
                write_evento(out, Evento{Evento::ComandoInvalido{std::move(o.error)}});
                continue;
            case LineOutcome::Kind::Obey:
                // Any send result but Sent ends the thread here, skipping both the input_ended
                // flag and the closing Sair.
                if (sender.try_send(std::move(o.command)) != support::SendResult::Sent) return;
                repaint->request_now();
                continue;
            case LineOutcome::Kind::End: break;
        }
        break;
    }
    if (input_ended) input_ended->store(true);
    (void)sender.try_send(Command{Command::Sair{}});
    repaint->request_now();
}

}  // namespace overlay
