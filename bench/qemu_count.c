/* qemu-arm plugin for scripts/bench.sh: counts the instructions one thread
 * executes from its first entry into FW_BENCH_countLoop to the end of its last
 * block in that function. Arguments: lo=ADDR,hi=ADDR (the function's range,
 * hex). Prints "count N". The few declarations of QEMU's plugin interface
 * (version 1, QEMU 7) are written out here: Debian ships no header for it. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);

void     qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void     qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, qemu_plugin_vcpu_udata_cb_t cb,
                                              enum qemu_plugin_cb_flags flags, void* userdata);
size_t   qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
void     qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
void     qemu_plugin_outs(const char* string);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

#define MAX_VCPUS 256
static uint64_t lo, hi;
static uint64_t executed[MAX_VCPUS]; /* per thread; a block's callback runs on its own thread */
static int      counting = -1;       /* the thread that entered the loop first */
static uint64_t startAt, endAt;

/* One word per block: its instruction count, and whether it lies in the loop function. */
static void onBlock(unsigned int vcpu, void* udata)
{
    uintptr_t info = (uintptr_t)udata;
    uint64_t  n = info >> 1;
    if (vcpu >= MAX_VCPUS)
        return;
    if (info & 1u) {
        if (counting < 0) {
            counting = (int)vcpu;
            startAt = executed[vcpu];
        }
        if ((int)vcpu == counting)
            endAt = executed[vcpu] + n;
    }
    executed[vcpu] += n;
}

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    uint64_t  pc = qemu_plugin_tb_vaddr(tb);
    uintptr_t info = ((uintptr_t)qemu_plugin_tb_n_insns(tb) << 1) | (pc >= lo && pc < hi ? 1u : 0u);
    qemu_plugin_register_vcpu_tb_exec_cb(tb, onBlock, QEMU_PLUGIN_CB_NO_REGS, (void*)info);
}

static void onExit(qemu_plugin_id_t id, void* p)
{
    (void)id;
    (void)p;
    char line[64];
    snprintf(line, sizeof line, "count %" PRIu64 "\n", counting < 0 ? 0 : endAt - startAt);
    qemu_plugin_outs(line);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                                               int argc, char** argv)
{
    (void)info;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "lo=", 3) == 0)
            lo = strtoull(argv[i] + 3, NULL, 16);
        else if (strncmp(argv[i], "hi=", 3) == 0)
            hi = strtoull(argv[i] + 3, NULL, 16);
    }
    if (lo == 0 || hi <= lo)
        return -1;
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
    qemu_plugin_register_atexit_cb(id, onExit, NULL);
    return 0;
}
