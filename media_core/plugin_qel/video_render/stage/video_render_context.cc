/*
 * Constructs and destroys the render state; sticker buckets average at most one entry.
 */
#include "media_core/plugin_qel/video_render/stage/video_render_context.h"

namespace avcore {

VideoRenderContext::VideoRenderContext() { sticker_configs_.max_load_factor(1.0f); }

VideoRenderContext::~VideoRenderContext() = default;

}  // namespace avcore
