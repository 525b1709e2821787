// Which tags each signalling message writes and reads, by subtype and kind. Stateless.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_APP_BODY_CODEC_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_APP_BODY_CODEC_H_

#include <cstdint>

#include "media_core/qos_client/hovt/components/pavl_notify_app/app_message.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/wimb_tlv.h"

namespace wimb {

// Appends the body of a message of that subtype and kind; false for a null body and for a
// subtype or kind this codec does not write (what was written stays).
bool WriteAppBody(uint32_t sub_type, uint32_t kind, const AppBody* body, TLVWriter* writer);

// Reads a received body into `body`; false when this codec does not accept the subtype with that
// kind (the temporary-response kind is handled by the caller).
bool ReadAppBody(uint32_t sub_type, uint32_t kind, const TLVReader& reader, AppBody* body);

}  // namespace wimb

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_APP_BODY_CODEC_H_
