/* The executable's file version as an ELF note (read back by GetFileVersionText): owner
   "Vostrel", type 1, then major << 16 | minor and patch << 16 | tweak as two 32-bit words in the
   target's byte order. The numbers come from the project version through VostrelConfig.h. */
#include "VostrelConfig.h"

/* The next version's note (tweak plus one), for a program that stands in for an update. */
#ifndef VOSTREL_NOTE_TWEAK_STEP
#define VOSTREL_NOTE_TWEAK_STEP 0
#endif

#define VOSTREL_NOTE_STR2(x) #x
#define VOSTREL_NOTE_STR(x) VOSTREL_NOTE_STR2(x)

/* clang-format 14 folds this block differently on each pass. */
/* clang-format off */
__asm__(".pushsection .note.vostrel.version,\"a\",%note\n"
        ".balign 4\n"
        ".long 8\n" /* size of the owner name, its terminator included */
        ".long 8\n" /* size of the version words */
        ".long 1\n" /* note type: file version */
        ".asciz \"Vostrel\"\n"
        ".long (" VOSTREL_NOTE_STR(VOSTREL_VERSION_MAJOR) " << 16) | " VOSTREL_NOTE_STR(
            VOSTREL_VERSION_MINOR) "\n"
        ".long (" VOSTREL_NOTE_STR(VOSTREL_VERSION_PATCH) " << 16) | (" VOSTREL_NOTE_STR(
            VOSTREL_VERSION_TWEAK) " + " VOSTREL_NOTE_STR(VOSTREL_NOTE_TWEAK_STEP) ")\n"
        ".popsection\n");
/* clang-format on */
