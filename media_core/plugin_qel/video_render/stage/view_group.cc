/*
 * Draws the children of a layer against the group's pixel size, in one mode over a background
 * view, which also receives the operations sent to the group.
 */
#include "media_core/plugin_qel/video_render/stage/view_group.h"

#include "media_core/common/log/sdk_log.h"

namespace avcore {

ViewGroup::ViewGroup(int32_t id, int32_t layer)
    : View(id, layer), background_(std::make_unique<BasicView>(0, 0)) {}

ViewGroup::~ViewGroup() {
  background_.reset();
  children_.clear();
}

void ViewGroup::RemoveChild(int32_t id) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if ((*it)->id() == id) {
      children_.erase(it);
      return;
    }
  }
}

void ViewGroup::SetShaderLibrary(ShaderLibrary* library) {
  View::SetShaderLibrary(library);
  background_->SetShaderLibrary(library);
}

int32_t ViewGroup::OnOperation(std::unique_ptr<RenderOperation>& op) {
  // The background settles the generic codes too: a new position moves it and leaves the group in
  // place.
  const int32_t result = background_->HandleOperation(op);
  if (result != 0) SDK_LOGD("VideoRender", "on config failure, ret=%d", result);
  return result;
}

int32_t ViewGroup::Draw(int64_t draw_arg) {
  if (draw_mode_ < kGroupTexture || draw_mode_ > kBaseTexture) return kRenderUnknown;
  // Only the background shows the group's texture in this mode; the children keep their own.
  if (draw_mode_ == kOverBackground) {
    background_->SetTexture(texture_);
    background_->Render(pixel_width_, pixel_height_, draw_arg);
  }
  for (const auto& child : children_) {
    if (draw_mode_ == kGroupTexture || draw_mode_ == kBaseTexture) child->SetTexture(texture_);
    child->Render(pixel_width_, pixel_height_, draw_arg);
  }
  return kRenderDrawn;
}

}  // namespace avcore
