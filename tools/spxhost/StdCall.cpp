#include "StdCall.h"

static_assert(sizeof(void*) == 4, "the stack is counted in 32-bit words");

extern "C" uint32_t spxhost_CallCountingTaken(void (*function)(), const uint32_t* args, int count,
                                              int* taken);

// The arguments are pushed last first, the stack pointer is kept in ESI (which both conventions
// keep for their caller) across the call, and the frame is left through EBP, so that a function
// that took too little or too much leaves this caller's stack as it was.
asm(R"(
    .text
    .globl _spxhost_CallCountingTaken
    .def _spxhost_CallCountingTaken; .scl 2; .type 32; .endef
_spxhost_CallCountingTaken:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %edx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  movl %esp, %esi
    call *8(%ebp)
    movl %esp, %ecx
    subl %esi, %ecx
    movl 20(%ebp), %edi
    movl %ecx, (%edi)
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

namespace spxhost {

uint32_t CallCountingTaken(void (*function)(), const uint32_t* args, int count, int* taken) {
    return spxhost_CallCountingTaken(function, args, count, taken);
}

}  // namespace spxhost
