// The engine's holders of the application's beauty filter and detector: each a triple of plain
// callbacks plus one user pointer. The render plugin calls the filter and the detect plugin the
// detector, each from its own queue thread; the engine sets the callbacks before frames flow and
// clears them after they stop, so the holders are thread-compatible.
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_CUSTOM_CALLBACKS_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_CUSTOM_CALLBACKS_H_

#include <cstdint>

namespace avcore {

struct CustomFilterCallbacks {
  void (*create)(void* user, void* egl_context) = nullptr;
  int32_t (*process)(int32_t texture, int32_t width, int32_t height, int64_t extra,
                     void* user) = nullptr;
  void (*destroy)(void* user) = nullptr;
};

struct CustomDetectorCallbacks {
  void (*create)(void* user) = nullptr;
  int64_t (*process)(int64_t data, int32_t width, int32_t height, int32_t rotation, int32_t value,
                     int64_t extra, void* user) = nullptr;
  void (*destroy)(void* user) = nullptr;
};

class CustomBeautyFilter {
 public:
  virtual ~CustomBeautyFilter() = default;
  virtual void Create(void* egl_context) = 0;
  virtual int32_t Process(int32_t texture, int32_t width, int32_t height, int64_t extra) = 0;
  virtual void Destroy() = 0;
  // False while Process would hand back the texture it is given: the render then skips the
  // off-screen pass it would draw only to feed the filter.
  virtual bool Processes() const { return true; }
};

class CustomFilter : public CustomBeautyFilter {
 public:
  // 0; -2 (nothing stored) unless all three callbacks are given.
  int32_t SetCallbacks(const CustomFilterCallbacks& callbacks, void* user);
  void Create(void* egl_context) override;
  // The callback's texture, or `texture` itself without a callback.
  int32_t Process(int32_t texture, int32_t width, int32_t height, int64_t extra) override;
  void Destroy() override;
  bool Processes() const override { return callbacks_.process != nullptr; }

  CustomFilterCallbacks callbacks_;
  void* user_ = nullptr;
};

class ICustomDetector {
 public:
  virtual ~ICustomDetector() = default;
  virtual void Create() = 0;
  virtual int64_t Process(int64_t data, int32_t width, int32_t height, int32_t rotation,
                          int32_t value, int64_t extra) = 0;
  virtual void Destroy() = 0;
};

class CustomDetector : public ICustomDetector {
 public:
  // 0; -2 (nothing stored) unless all three callbacks are given.
  int32_t SetCallbacks(const CustomDetectorCallbacks& callbacks, void* user);
  void Create() override;
  // The callback's answer; 0 without a callback.
  int64_t Process(int64_t data, int32_t width, int32_t height, int32_t rotation, int32_t value,
                  int64_t extra) override;
  void Destroy() override;

  CustomDetectorCallbacks callbacks_;
  void* user_ = nullptr;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_CUSTOM_CALLBACKS_H_
