#include "service/jsqr_embed.h"

// The checked copy from the build folder, pulled in byte for byte by the assembler.
#ifdef _WIN32
#define VQ_RODATA ".section .rdata,\"dr\"\n"
#else
#define VQ_RODATA ".section .rodata\n"
#endif

asm(VQ_RODATA
    ".balign 16\n"
    "vq_jsqr_begin:\n"
    ".incbin \"" VQ_JSQR_FILE
    "\"\n"
    "vq_jsqr_end:\n"
    ".byte 0\n"
    ".text\n");

extern "C" const char vq_jsqr_begin[];
extern "C" const char vq_jsqr_end[];

namespace vq {
std::string_view jsqrScript() { return {vq_jsqr_begin, static_cast<size_t>(vq_jsqr_end - vq_jsqr_begin)}; }
}  // namespace vq
