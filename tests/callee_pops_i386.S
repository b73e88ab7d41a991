/* int32_t brenlow_callee_pops(const void *function, const uint32_t *args, int32_t count)
 *
 * Pushes count 4-byte arguments (args[0] last, so it lands on top), calls
 * function, and answers how many bytes the callee itself removed from the
 * stack: 0 for a cdecl callee, 4 * count for a stdcall one. */
    .text
    .globl _brenlow_callee_pops
_brenlow_callee_pops:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %edi          /* kept across the call: the callee must preserve edi */
    call *8(%ebp)
    movl %esp, %eax
    subl %edi, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
