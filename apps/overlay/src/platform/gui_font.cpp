// The font file is assembled into the program's read-only data as it is.
#include "platform/gui_font.hpp"

#ifndef KX_OVERLAY_FONT_FILE
#error "KX_OVERLAY_FONT_FILE names the TrueType file to build in"
#endif

#if defined(_WIN32)
// On Windows the font goes into the read-only data section under its COFF name; elsewhere into the
// ELF one.
#define KX_FONT_SECTION ".section .rdata,\"dr\"\n"
#else
#define KX_FONT_SECTION ".section .rodata\n"
#endif

// The file's bytes are placed verbatim between two global labels, 16-byte aligned, and the
// assembler is switched back to .text so nothing after this lands in the data section.
__asm__(KX_FONT_SECTION
        ".balign 16\n"
        ".globl kx_overlay_font_begin\n"
        "kx_overlay_font_begin:\n"
        ".incbin \"" KX_OVERLAY_FONT_FILE "\"\n"
        ".globl kx_overlay_font_end\n"
        "kx_overlay_font_end:\n"
        ".text\n");

// C linkage keeps these names unmangled, matching the assembler labels above.
extern "C" const std::uint8_t kx_overlay_font_begin[];
extern "C" const std::uint8_t kx_overlay_font_end[];

namespace overlay {

std::span<const std::uint8_t> embedded_font() {
    // The size is the distance between the two labels, so an empty font file gives an empty span.
    return {kx_overlay_font_begin, static_cast<std::size_t>(kx_overlay_font_end - kx_overlay_font_begin)};
}

}  // namespace overlay
