/* The question run32 asks before it runs Wine's 32-bit loader: does this
 * kernel execute i386 programs itself? This program answers by running at
 * all: built static and without any library (tools/wine/build-helpers), it
 * needs nothing but the kernel, and its only act is the i386 system call
 * exit(42). A kernel without IA32 emulation refuses to exec it (ENOEXEC);
 * one with it returns 42 at once. Nothing in it can wait or loop. */
#if !defined(__i386__)
#error "build with -m32"
#endif

__attribute__((noreturn)) void _start(void)
{
    __asm__ volatile("movl $1, %%eax\n\t" /* __NR_exit on i386 */
                     "movl $42, %%ebx\n\t"
                     "int $0x80"
                     : : : "eax", "ebx", "memory");
    __builtin_unreachable();
}
