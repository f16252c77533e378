/* The installation bundle, linked read-only into the image and read in place. */
#ifndef ZELVO_BUNDLE_PATH
#error "ZELVO_BUNDLE_PATH must name the bundle archive"
#endif
__asm__(".section .rdata,\"dr\"\n"
        ".balign 16\n"
        ".globl zelvo_bundle_data\n"
        "zelvo_bundle_data:\n"
        ".incbin \"" ZELVO_BUNDLE_PATH "\"\n"
        ".globl zelvo_bundle_end\n"
        "zelvo_bundle_end:\n"
        ".byte 0\n"
        ".text\n");
