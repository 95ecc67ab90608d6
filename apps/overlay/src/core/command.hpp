// The overlay's command thread: the command lines of the desktop application
// (overlay_lines/command.hpp) read from standard input and handed to the
// frame loop.
#pragma once

#include <atomic>
#include <memory>

#include "core/evento.hpp"
#include "core/repaint.hpp"
#include "overlay_lines/command.hpp"
#include "support/channel.hpp"
#include "support/file.hpp"

namespace overlay {

// The command lines of the line protocol.
using overlay_lines::Command;
using overlay_lines::CommandLineReader;
using overlay_lines::kMaxCommandLine;
using overlay_lines::LineOutcome;
using overlay_lines::prepare_command_line;

// The command thread: reads standard input line by line, answers rejected
// lines with Evento::ComandoInvalido on `out`, sends accepted commands to the
// frame loop (and asks for a frame after each), and sends Command::Sair at the
// end of input, on a read error or on a line that is not UTF-8. `input_ended`
// (when given) is set before that last Sair: from then on the thread ends
// without waiting for anything.
void stdin_thread(support::Sender<Command> sender, std::shared_ptr<RepaintScheduler> repaint, LineOutput& out,
                  std::unique_ptr<support::ByteSource> input,
                  std::shared_ptr<std::atomic<bool>> input_ended = nullptr);

}  // namespace overlay
