#include "media_core/qos_client/hovt/components/pavl_notify_app/server_notify_context.h"

namespace hovt_qos {

std::atomic<uint32_t> g_codec_downgrade_ssrc{0};

}  // namespace hovt_qos
