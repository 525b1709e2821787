// avcore::ViewGroup: the views of one layer, drawn in insertion order; operations addressed to
// a group act on its background view. Confined to the render thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIEW_GROUP_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIEW_GROUP_H_

#include <list>
#include <memory>

#include "media_core/plugin_qel/video_render/stage/basic_view.h"

namespace avcore {

class ViewGroup : public View {
 public:
  // Draw modes.
  static constexpr int32_t kGroupTexture = 0;    // children draw the group's texture
  static constexpr int32_t kOwnTextures = 1;     // children draw their own textures
  static constexpr int32_t kOverBackground = 2;  // background with the group's texture first
  static constexpr int32_t kBaseTexture = 3;     // as 0 (the base group)

  ViewGroup(int32_t id, int32_t layer);
  ~ViewGroup() override;

  void AddChild(std::shared_ptr<View> view) { children_.push_back(std::move(view)); }
  // Removes the first child with that id, if any.
  void RemoveChild(int32_t id);
  void SetDrawMode(int32_t mode) { draw_mode_ = mode; }
  int32_t draw_mode() const { return draw_mode_; }
  bool visible() const { return visible_; }
  void set_visible(bool visible) { visible_ = visible; }
  const std::list<std::shared_ptr<View>>& children() const { return children_; }
  BasicView* background() const { return background_.get(); }

  void SetShaderLibrary(ShaderLibrary* library) override;
  // kRenderUnknown for a draw mode outside 0..3, else 0.
  int32_t Draw(int64_t draw_arg) override;
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override;

 private:
  std::list<std::shared_ptr<View>> children_;
  int32_t draw_mode_ = kBaseTexture;
  std::unique_ptr<BasicView> background_;
  bool visible_ = true;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_STAGE_VIEW_GROUP_H_
