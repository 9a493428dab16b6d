#include "service/page_embed.h"

// The bundler's output is pulled in byte for byte by the assembler.
#ifdef _WIN32
#define VQ_RODATA ".section .rdata,\"dr\"\n"
#else
#define VQ_RODATA ".section .rodata\n"
#endif

asm(VQ_RODATA
    ".balign 16\n"
    "vq_page_begin:\n"
    ".incbin \"" VQ_PAGE_FILE
    "\"\n"
    "vq_page_end:\n"
    ".byte 0\n"
    ".text\n");

extern "C" const char vq_page_begin[];
extern "C" const char vq_page_end[];

namespace vq {
std::string_view pageDocument() { return {vq_page_begin, static_cast<size_t>(vq_page_end - vq_page_begin)}; }
}  // namespace vq
