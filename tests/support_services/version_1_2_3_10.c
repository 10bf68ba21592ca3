/* Stamps the program it is linked into with file version 1.2.3.10. */
__asm__(
    ".pushsection .note.vek.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 4\n"
    ".long 52\n"
    ".long 1\n"
    ".asciz \"VEK\"\n"
    ".balign 4\n"
    ".long 0xFEEF04BD\n"
    ".long 0x00010000\n"
    ".long 0x00010002\n" /* 1.2 */
    ".long 0x0003000A\n" /* 3.10 */
    ".long 0x00010002\n"
    ".long 0x0003000A\n"
    ".long 0x3F\n"
    ".long 0\n"
    ".long 0x40004\n"
    ".long 1\n"
    ".long 0\n"
    ".long 0\n"
    ".long 0\n"
    ".popsection\n");
