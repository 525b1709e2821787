// A qemu TCG plugin that counts the guest instructions a program executes (all its threads) and
// prints "guest_insns <n>" through qemu's log (stderr) when the program exits. Every translated
// block gets a callback that adds its instruction count atomically: guest threads run on vCPU
// threads of their own, so a plain add would lose counts.
#include <inttypes.h>
#include <stdio.h>

#include "qemu_plugin_api.h"

QX_QEMU_PLUGIN_EXPORT int qemu_plugin_version = QX_QEMU_PLUGIN_VERSION;

static uint64_t g_insns;

static void OnBlockExec(unsigned int vcpu_index, void* userdata) {
  (void)vcpu_index;
  __atomic_fetch_add(&g_insns, (uint64_t)(uintptr_t)userdata, __ATOMIC_RELAXED);
}

static void OnBlockTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  qemu_plugin_register_vcpu_tb_exec_cb(tb, OnBlockExec, QEMU_PLUGIN_CB_NO_REGS,
                                       (void*)(uintptr_t)n);
}

static void OnExit(qemu_plugin_id_t id, void* userdata) {
  (void)id;
  (void)userdata;
  char line[64];
  snprintf(line, sizeof(line), "guest_insns %" PRIu64 "\n",
           __atomic_load_n(&g_insns, __ATOMIC_RELAXED));
  qemu_plugin_outs(line);
}

QX_QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                              int argc, char** argv) {
  (void)info;
  (void)argc;
  (void)argv;
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnBlockTranslate);
  qemu_plugin_register_atexit_cb(id, OnExit, NULL);
  return 0;
}
