/*
 * Counts failed loads of the page until the last try gives an error page, and doubles the commit
 * limit after each restart in a row; PageLoadRetry and PageCommitWatch each keep one counter that
 * a success resets.
 */
#include "shell/page_load.hpp"

namespace tessarwind {

namespace {

// Escapes the five HTML-special characters so the web view's error text shows as text inside the
// error page, never as markup.
std::string html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

PageLoadRetry::Step PageLoadRetry::failed(std::string_view error) {
    ++failures_;
    Step s;
    // With kPageLoadTries at 5, failures one to four ask for another load after the pause; the
    // fifth returns the error page.
    if (failures_ < kPageLoadTries) {
        s.again = true;
        s.pause = kPageLoadPause;
        return s;
    }
    s.error_page = page_load_error_html(error, failures_);
    failures_ = 0;  // a later load of the page gets its own tries
    return s;
}

std::string page_load_error_html(std::string_view error, int tries) {
    return "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Tessarwind</title></head>"
           "<body style=\"background:#08121F;color:#E8EEF5;font:15px sans-serif;padding:48px\">"
           "<h1 style=\"font-size:20px\">A página do Tessarwind não carregou</h1>"
           "<p>O Tessarwind tentou abrir a própria página " +
           std::to_string(tries) +
           " vezes e não conseguiu.</p>"
           "<p>Erro: " +
           html_text(error) +
           "</p>"
           "<p>Feche o Tessarwind pela bandeja e abra-o de novo.</p></body></html>";
}

std::chrono::seconds PageCommitWatch::limit() const {
    // The exponent stops at kPageCommitDoublings: restarts 0, 1, 2, 3, 4 give 15, 30, 60, 120, 120
    // seconds.
    return kPageCommitLimit * (1 << (restarts_ < kPageCommitDoublings ? restarts_ : kPageCommitDoublings));
}

}  // namespace tessarwind
