#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
