// The encoder's video-processing library: one processor object whose operations name a method id
// and are routed to the strategy that implements it (scene change, downsampling, analysis,
// background, adaptive QP, complexity, denoising, rotation, scroll). Result codes, the picture
// descriptor, the strategy base and the library's aligned allocator live here.
// A processor is thread-safe (one call at a time under its mutex); strategies are confined to it.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_INTERFACE_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_INTERFACE_H_

#include <cstddef>
#include <cstdint>

#include "media_core/h264_encoder/processing/vp_kernels.h"

namespace lumo {

typedef int32_t VpResult;
constexpr VpResult VpOk = 0;
constexpr VpResult VpInvalidParam = -2;
constexpr VpResult VpNotSupported = -4;

enum VpMethod : int32_t {
  VpMethodColourConvert = 1,
  VpMethodDenoise = 2,
  VpMethodSceneChangeVideo = 3,
  VpMethodSceneChangeScreen = 4,
  VpMethodDownsample = 5,
  VpMethodAnalysis = 6,
  VpMethodBackground = 7,
  VpMethodAdaptiveQp = 8,
  VpMethodComplexity = 9,
  VpMethodComplexityScreen = 10,
  VpMethodRotate = 11,
  VpMethodScroll = 12,
};
constexpr int32_t kVpMethodCount = 12;

// Picture format codes.
constexpr int32_t kVpFormatI420 = 23;
constexpr int32_t kVpFormatI420Alt = 24;

struct VpPicture {
  uint8_t* pPlane[3];
  int32_t iSampleBits;
  int32_t iLineStride[3];
  int32_t iTop;
  int32_t iLeft;
  int32_t iWidth;
  int32_t iHeight;
  int32_t iFormat;
};

// The method id an argument stands for: its low byte, 0 as 1, anything above 12 as 12.
int32_t ClampVpMethod(int32_t method);

// Base of every strategy. Every operation takes a method argument (the dispatcher passes 0) and
// returns a VpResult; the defaults do nothing and return VpOk.
class VpStrategy {
 public:
  VpStrategy(int32_t method, int32_t cpu_flags)
      : iMethod_(method), iCpuFlags_(cpu_flags), rKernels_(VpSelectKernels(cpu_flags)) {}
  virtual ~VpStrategy() = default;
  VpStrategy(const VpStrategy&) = delete;
  VpStrategy& operator=(const VpStrategy&) = delete;

  virtual VpResult InitMethod(int32_t /*method*/, void* /*config*/) { return VpOk; }
  virtual VpResult UninitMethod(int32_t /*method*/) { return VpOk; }
  virtual VpResult FlushMethod(int32_t /*method*/) { return VpOk; }
  virtual VpResult ProcessMethod(int32_t method, VpPicture* src, VpPicture* dst) = 0;
  virtual VpResult GetMethodResult(int32_t /*method*/, void* /*param*/) { return VpOk; }
  virtual VpResult SetMethodParam(int32_t /*method*/, void* /*param*/) { return VpOk; }
  virtual VpResult MethodFeature(int32_t /*method*/, void* /*in*/, void* /*out*/) { return VpOk; }

  int32_t Method() const { return iMethod_; }

 protected:
  int32_t iMethod_;
  int32_t iFormat_ = kVpFormatI420;
  int32_t iIndex_ = 0;
  int32_t iInitialised_ = 0;
  // Bit value 4 selects the vector kernels where the target has them.
  int32_t iCpuFlags_;
  const VpKernels& rKernels_;
};

// The processor's interface. `method` is clamped by ClampVpMethod. Null parameter records give
// VpInvalidParam; a method without strategy gives VpNotSupported from ProcessMethod and VpOk
// from the others.
class VpProcessor {
 public:
  virtual ~VpProcessor() = default;
  virtual VpResult InitMethod(int32_t method, void* config) = 0;
  virtual VpResult UninitMethod(int32_t method) = 0;
  virtual VpResult FlushMethod(int32_t method) = 0;
  // Copies both descriptors (null: all zero), checks them (VpInvalidParam), then runs the strategy.
  virtual VpResult ProcessMethod(int32_t method, const VpPicture* src, const VpPicture* dst) = 0;
  virtual VpResult GetMethodResult(int32_t method, void* param) = 0;
  virtual VpResult SetMethodParam(int32_t method, void* param) = 0;
  virtual VpResult MethodFeature(int32_t method, void* in, void* out) = 0;
};

// C-style binding of a processor: the context, then the seven operations in order. Each returns
// VpInvalidParam for a null context.
struct VpProcessorTable {
  void* pCtx;
  VpResult (*Init)(void* ctx, int32_t method, void* config);
  VpResult (*Uninit)(void* ctx, int32_t method);
  VpResult (*Flush)(void* ctx, int32_t method);
  VpResult (*Process)(void* ctx, int32_t method, const VpPicture* src, const VpPicture* dst);
  VpResult (*Get)(void* ctx, int32_t method, void* param);
  VpResult (*Set)(void* ctx, int32_t method, void* param);
  VpResult (*Feature)(void* ctx, int32_t method, void* in, void* out);
};

// The version the encoder passes: bit 15 set asks for the C++ object.
constexpr int32_t kVpVersionObject = 0x8000;
constexpr int32_t kVpEncoderVersion = 0x8101;

// Version with bit 15: *out becomes a VpProcessor*. Else, with bits 0-14 not all zero: *out
// becomes a VpProcessorTable*. Else VpInvalidParam and *out untouched. Release with
// DestroyVpProcessor and the same version.
[[nodiscard]] VpResult CreateVpProcessor(void** out, int32_t version);
VpResult DestroyVpProcessor(void* object, int32_t version);

// The CPU flag word the strategies choose their kernels with (bit value 4: vector kernels).
int32_t QueryVpCpuFlags();

// A zero-filled block aligned to 16 bytes, or null. The label is accepted for symmetry with the
// encoder's allocator and not kept. VpAlignedFree ignores null.
void* VpAlignedMallocz(size_t size, const char* label);
void VpAlignedFree(void* block, const char* label);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_INTERFACE_H_
