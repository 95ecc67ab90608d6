/*
 * Checks CaptureError's user text, debug text and cause accessors. A table pairs each error with
 * its expected message and requires display() and capture_error_text to agree. Other tests check
 * that os_call picks NeedsAdmin for code 5 but Os for 4201. They also check that io_source and
 * cap_file_source return a cause only for their own alternative.
 */
#include <gtest/gtest.h>

#include "varo_capture/capture_error.hpp"

using namespace capture;

namespace {
// An unknown-format error carrying four signature bytes; display shows them in hex and debug shows
// them in decimal.
CapFileError unknown_mz() { return {CapFileError::UnknownFormat{{0x4d, 0x5a, 0x90, 0x00}}}; }
}  // namespace

TEST(CaptureError, DisplayTexts) {
    // Each case pairs an error with the exact text users see.
    const struct {
        CaptureError e;
        const char* text;
    } cases[] = {
        {{CaptureError::Os{"GetExtendedTcpTable", 87}}, "GetExtendedTcpTable falhou com código 87"},
        {{CaptureError::NeedsAdmin{"OpenTraceW", 5}}, "OpenTraceW falhou com código 5: execute como administrador"},
        {{CaptureError::PktmonBusy{}},
         "já existe outra sessão do pktmon ativa; ela não foi alterada (encerre-a com `pktmon stop` se for sua)"},
        {{CaptureError::PktmonStart{-1}}, "o pktmon não iniciou a captura (código -1)"},
        {{CaptureError::Os{"ProcessTrace", -2147024891}}, "ProcessTrace falhou com código -2147024891"},
        {{CaptureError::Recording{"entrada de 7 bytes acima do limite"}},
         "gravação: entrada de 7 bytes acima do limite"},
        {CaptureError::cap_file(unknown_mz()), "arquivo de captura: assinatura [4d, 5a, 90, 00] não é pcap nem pcapng"},
        {CaptureError::cap_file({CapFileError::BadBlock{11}}), "arquivo de captura: bloco pcapng inválido: tamanho 11"},
        {CaptureError::cap_file({CapFileError::Oversized{1048577}}),
         "arquivo de captura: pacote declara 1048577 bytes, acima do limite"},
        {CaptureError::cap_file({CapFileError::Io{support::IoError::other("registro truncado no fim do arquivo")}}),
         "arquivo de captura: leitura do arquivo de captura: registro truncado no fim do arquivo"},
        {{CaptureError::Open{"/x/a.pcap", support::IoError{2, "No such file or directory"}}},
         "abrir '/x/a.pcap': No such file or directory (os error 2)"},
    };
    // Both text paths must give the same string for every case.
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.display(), c.text);
        EXPECT_EQ(capture_error_text(c.e), c.text);
    }
}

TEST(CaptureError, AccessDeniedNeedsAdmin) {
    // The same call name yields a different alternative depending on the code alone.
    EXPECT_TRUE(std::holds_alternative<CaptureError::NeedsAdmin>(CaptureError::os_call("OpenTraceW", 5).v));
    const auto other = CaptureError::os_call("OpenTraceW", 4201);
    ASSERT_TRUE(std::holds_alternative<CaptureError::Os>(other.v));
    EXPECT_EQ(other.display(), "OpenTraceW falhou com código 4201");
}

TEST(CaptureError, DebugFormsAndSources) {
    EXPECT_EQ((CaptureError{CaptureError::NeedsAdmin{"OpenTraceW", 5}}.debug()),
              "NeedsAdmin { call: \"OpenTraceW\", code: 5 }");
    EXPECT_EQ(CaptureError{CaptureError::PktmonBusy{}}.debug(), "PktmonBusy");
    EXPECT_EQ(CaptureError{CaptureError::PktmonStart{-1}}.debug(), "PktmonStart { code: -1 }");
    // Strings in debug forms are quoted, with inner quotes escaped.
    EXPECT_EQ(CaptureError{CaptureError::Recording{"a\"b"}}.debug(), "Recording(\"a\\\"b\")");
    EXPECT_EQ(CaptureError::cap_file(unknown_mz()).debug(), "CapFile(UnknownFormat([77, 90, 144, 0]))");
    EXPECT_EQ(CaptureError::cap_file({CapFileError::BadBlock{3}}).debug(), "CapFile(BadBlock(3))");

    // An Open error exposes its IoError through io_source but has no capture-file cause.
    const CaptureError open{CaptureError::Open{"p", support::IoError{13, "Permission denied"}}};
    EXPECT_EQ(open.debug(), "Open { path: \"p\", source: IoError { code: 13, message: \"Permission denied\" } }");
    ASSERT_NE(open.io_source(), nullptr);
    EXPECT_EQ(open.io_source()->code, 13);
    EXPECT_EQ(open.cap_file_source(), nullptr);

    // A capture-file I/O error reaches its IoError in two steps, cap_file_source and then source,
    // while io_source stays null.
    const auto io = CaptureError::cap_file({CapFileError::Io{support::IoError::other("bloco truncado")}});
    ASSERT_NE(io.cap_file_source(), nullptr);
    ASSERT_NE(io.cap_file_source()->source(), nullptr);
    EXPECT_EQ(io.cap_file_source()->source()->message, "bloco truncado");
    EXPECT_EQ(io.io_source(), nullptr);
    // Capture-file errors without an I/O cause have no source.
    EXPECT_EQ(CapFileError{CapFileError::Oversized{1}}.source(), nullptr);
    EXPECT_EQ((CaptureError{CaptureError::Os{"x", 1}}.cap_file_source()), nullptr);
}
