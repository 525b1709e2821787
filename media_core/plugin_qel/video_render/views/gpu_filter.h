// avcore::GPUFilter<V>: one embedded view of class V drawn off screen into the filter's own
// render target, whose texture a wrapper view then draws. Confined to the render thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_GPU_FILTER_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_GPU_FILTER_H_

#include <memory>

#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"
#include "media_core/plugin_qel/video_render/stage/view.h"

namespace avcore {

// Contract for drawing a texture through an off-screen filter. The four-argument Process overloads
// differ in what they report: the one taking a pointer hands the texture back through it and
// returns a render result, while the one taking draw_arg returns the texture itself.
class BaseFilter {
 public:
  virtual ~BaseFilter() = default;
  virtual int32_t Draw(int32_t texture, int32_t width, int32_t height) = 0;
  virtual int32_t Process(int32_t texture, int32_t width, int32_t height) = 0;
  virtual int32_t OnOperation(std::unique_ptr<RenderOperation>& op) = 0;
  virtual bool IsAlive() = 0;
  virtual int32_t Process(int32_t texture, int32_t width, int32_t height, int32_t* out_texture) = 0;
  virtual int32_t Process(int32_t texture, int32_t width, int32_t height, int64_t draw_arg) = 0;
};

template <typename V, bool kUnused>
class GPUFilter : public BaseFilter {
 public:
  // The embedded view has id 0 and layer 0, so V needs a constructor taking those two.
  GPUFilter() : view_(0, 0) {}
  ~GPUFilter() override {
    if (target_ != nullptr) target_->Release();
    target_.reset();
  }

  // Draws into whatever target the caller has bound; target_ is neither used nor created.
  int32_t Draw(int32_t texture, int32_t width, int32_t height) override {
    view_.SetTexture(texture);
    return view_.Render(width, height, 0);
  }
  int32_t Process(int32_t texture, int32_t width, int32_t height) override {
    // The cast selects the draw_arg overload. A bare 0 converts equally well to a null pointer, so
    // the call would be ambiguous.
    return Process(texture, width, height, static_cast<int64_t>(0));
  }
  int32_t Process(int32_t texture, int32_t width, int32_t height, int64_t draw_arg) override {
    // The render result is dropped here, so a caller that must know whether the view drew takes
    // the pointer overload.
    int32_t out = 0;
    RenderInto(texture, width, height, draw_arg, &out);
    return out;
  }
  int32_t Process(int32_t texture, int32_t width, int32_t height, int32_t* out_texture) override {
    int32_t out = 0;
    const int32_t result = RenderInto(texture, width, height, 0, &out);
    if (out_texture != nullptr) *out_texture = out;
    return result;
  }
  int32_t OnOperation(std::unique_ptr<RenderOperation>& op) override {
    return view_.OnOperation(op);
  }
  bool IsAlive() override { return view_.IsAlive(); }

  V& view() { return view_; }
  // Null until the first Process call.
  RenderTarget* target() const { return target_.get(); }

 private:
  int32_t RenderInto(int32_t texture, int32_t width, int32_t height, int64_t draw_arg,
                     int32_t* out_texture) {
    // A target is kept while the size stays the same, so successive calls return the same texture
    // and overwrite its picture. Going from 64x32 to 64x48 releases it and makes a new one, after
    // which the old texture id must not be used.
    if (target_ != nullptr && (target_->width() != width || target_->height() != height)) {
      target_->Release();
      target_.reset();
    }
    if (target_ == nullptr) {
      target_ = std::make_unique<RenderTarget>();
      target_->Init(width, height);
    }
    // The view draws into the bound target, so its Render has to stay between Bind and Unbind.
    target_->Bind(false);
    view_.SetTexture(texture);
    const int32_t result = view_.Render(width, height, draw_arg);
    target_->Unbind();
    *out_texture = static_cast<int32_t>(target_->texture());
    return result;
  }

  V view_;
  std::unique_ptr<RenderTarget> target_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_VIEWS_GPU_FILTER_H_
