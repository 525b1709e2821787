// The few declarations of QEMU's TCG plugin interface (version 1, as documented for QEMU 7.x) that
// the instruction-counting plugin uses. Debian ships qemu-user with plugin support but without the
// interface header, so the plugin declares what it calls itself; the functions are resolved
// against the running qemu-aarch64 when it loads the plugin.
#ifndef BENCH_H264_ENCODER_INSN_COUNT_QEMU_PLUGIN_API_H_
#define BENCH_H264_ENCODER_INSN_COUNT_QEMU_PLUGIN_API_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QX_QEMU_PLUGIN_EXPORT __attribute__((visibility("default")))

// The interface version this plugin is written against; qemu refuses plugins whose version it
// does not support.
#define QX_QEMU_PLUGIN_VERSION 1

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;  // only passed through
struct qemu_plugin_tb;                   // a translation block being translated

// No register access needed by the callback.
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS = 0 };

typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void* userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_outs(const char* string);

#ifdef __cplusplus
}
#endif

#endif  // BENCH_H264_ENCODER_INSN_COUNT_QEMU_PLUGIN_API_H_
