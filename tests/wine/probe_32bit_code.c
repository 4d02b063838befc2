/* Does this kernel run 32-bit code inside a 64-bit process?
 *
 * Wine's WoW64 mode runs a 32-bit Windows program in a 64-bit Linux process by switching
 * its threads to the 32-bit user code segment (selector 0x23) with a far transfer. Some
 * kernels refuse that segment (and every other 32-bit one): then each i686 program dies as
 * soon as it starts, so the tests must know before the first one runs. This program does
 * exactly what WoW64 does, once: it enters 32-bit code through 0x23, runs one instruction
 * there and comes back.
 *
 * Exit status: 0 when the 32-bit code ran, 1 when the kernel refused it (the fault is
 * caught), 2 when the probe itself could not be set up. It is built with the host's gcc
 * as a position-dependent program, so that its code lies below 4 GiB, where 32-bit code
 * can address it; the 32-bit code runs on a stack below 4 GiB for the same reason.
 */
#define _GNU_SOURCE
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#if !defined(__x86_64__)
#error "the probe is for x86-64 hosts"
#endif

/* Enters 32-bit mode with the stack whose top is its argument, loads 0x32 into eax there,
 * and returns that value from 64-bit mode. The caller's stack pointer is kept at the top of
 * the low stack, since the upper halves of registers do not survive 32-bit mode. */
uint32_t probe_run_32bit(void *low_stack_top);
__asm__(
    ".text\n"
    ".globl probe_run_32bit\n"
    "probe_run_32bit:\n"
    "  movq %rsp, -8(%rdi)\n"
    "  leaq -8(%rdi), %rsp\n"
    "  pushq $0x23\n"
    "  pushq $probe_code32\n"
    "  lretq\n"
    ".code32\n"
    "probe_code32:\n"
    "  movl $0x32, %eax\n"
    "  ljmp $0x33, $probe_back64\n"
    ".code64\n"
    "probe_back64:\n"
    "  movq (%rsp), %rsp\n"
    "  ret\n");

static sigjmp_buf refused;

static void on_fault(int signal_number) { siglongjmp(refused, signal_number); }

int main(void) {
  enum { low_stack_size = 64 * 1024 };
  /* MAP_32BIT: the stack must be addressable from 32-bit mode. */
  void *low_stack = mmap(NULL, low_stack_size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (low_stack == MAP_FAILED) {
    perror("probe: no memory below 4 GiB");
    return 2;
  }
  /* A fault raised with the low stack in use is handled on a stack of its own. */
  static char handler_stack[64 * 1024];
  stack_t alternate = {.ss_sp = handler_stack, .ss_size = sizeof handler_stack};
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_fault;
  action.sa_flags = SA_ONSTACK;
  if (sigaltstack(&alternate, NULL) != 0 || sigaction(SIGSEGV, &action, NULL) != 0 ||
      sigaction(SIGILL, &action, NULL) != 0 || sigaction(SIGBUS, &action, NULL) != 0) {
    perror("probe: cannot catch faults");
    return 2;
  }
  int signal_number = sigsetjmp(refused, 1);
  if (signal_number != 0) {
    printf("refused: entering the 32-bit code segment 0x23 raised signal %d (%s)\n",
           signal_number, strsignal(signal_number));
    return 1;
  }
  uint32_t result = probe_run_32bit((char *)low_stack + low_stack_size);
  if (result != 0x32) {
    printf("refused: the 32-bit code returned %#x instead of 0x32\n", (unsigned)result);
    return 1;
  }
  printf("runs: 32-bit code ran in the code segment 0x23 and came back\n");
  return 0;
}
