/* Compiled as C99: the binding's headers must not need C++. */
#include "bridge_generated/op_table.h"
#include "bridge_generated/quillmoor_mls_abi.h"
int qm_c_check(void) {
    return QM_OP_seal_bytes + QM_REPLY_VALUE;
}
