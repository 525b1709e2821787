/*
 * Routes each call by method id to one of a fixed set of strategies, created once and serialised
 * by a mutex. Callers reach it either as a VpProcessor object or through a table of plain
 * functions that forward to the same dispatcher. ProcessMethod checks the picture descriptors
 * before a strategy sees them. The file also holds the aligned allocator whose blocks must be
 * released by its own counterpart.
 */
#include "media_core/h264_encoder/processing/vp_dispatcher.h"

#include <cstdlib>
#include <new>

#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"
#include "media_core/h264_encoder/processing/vp_analysis.h"
#include "media_core/h264_encoder/processing/vp_background.h"
#include "media_core/h264_encoder/processing/vp_complexity.h"
#include "media_core/h264_encoder/processing/vp_denoise.h"
#include "media_core/h264_encoder/processing/vp_downsample.h"
#include "media_core/h264_encoder/processing/vp_rotate.h"
#include "media_core/h264_encoder/processing/vp_scene_change.h"
#include "media_core/h264_encoder/processing/vp_scroll.h"

namespace lumo {

namespace {

constexpr int64_t kMaxVpSamples = 0x900000;

bool SizeOk(const VpPicture& p) {
  // The product is formed in 64 bits so that large dimensions cannot overflow before the
  // comparison; 3840x2160, with 8294400 samples, is within the limit.
  return p.iWidth > 0 && p.iHeight > 0 &&
         static_cast<int64_t>(p.iWidth) * p.iHeight <= kMaxVpSamples && p.iTop < p.iHeight &&
         p.iLeft < p.iWidth && p.iLineStride[0] >= p.iWidth;
}

}  // namespace

// Only the low byte counts, and the result lies in 1 to kVpMethodCount, so Slot can index with it
// unchecked: 0x103 becomes 3, 0x100 becomes 1 and 200 becomes the last id.
int32_t ClampVpMethod(int32_t method) {
  int32_t id = method & 0xFF;
  if (id == 0) return 1;
  return id > kVpMethodCount ? kVpMethodCount : id;
}

// The encoder's feature mask applies here too, so that a run on the plain kernels is plain
// throughout.
int32_t QueryVpCpuFlags() { return static_cast<int32_t>(6u & CpuFeatureMask()); }

std::unique_ptr<VpStrategy> CreateVpStrategy(int32_t method, int32_t cpu_flags) {
  switch (method) {
    case VpMethodDenoise:
      return std::make_unique<VpDenoise>(cpu_flags);
    // Both ids share one class, which is told by its method argument which of the two it serves.
    case VpMethodSceneChangeVideo:
    case VpMethodSceneChangeScreen:
      return std::make_unique<VpSceneChange>(method, cpu_flags);
    case VpMethodDownsample:
      return std::make_unique<VpDownsample>(cpu_flags);
    case VpMethodAnalysis:
      return std::make_unique<VpAnalysis>(cpu_flags);
    case VpMethodBackground:
      return std::make_unique<VpBackground>(cpu_flags);
    case VpMethodAdaptiveQp:
      return std::make_unique<VpAdaptiveQp>(cpu_flags);
    case VpMethodComplexity:
      return std::make_unique<VpComplexity>(cpu_flags);
    case VpMethodComplexityScreen:
      return std::make_unique<VpComplexityScreen>(cpu_flags);
    case VpMethodRotate:
      return std::make_unique<VpRotate>(cpu_flags);
    case VpMethodScroll:
      return std::make_unique<VpScroll>(cpu_flags);
    // VpMethodColourConvert has no case, so its slot stays null and the dispatcher has to test for
    // that.
    default:
      return nullptr;
  }
}

bool CheckVpPictures(int32_t method, const VpPicture& src, const VpPicture& dst) {
  // A source without a first plane passes unchecked, as does such a destination; strategies test
  // for the planes they need. The two sizes are checked separately, never against each other.
  if (src.pPlane[0] != nullptr) {
    if (method != VpMethodColourConvert) {
      if (src.iFormat != kVpFormatI420 && src.iFormat != kVpFormatI420Alt) return false;
      if (dst.pPlane[0] != nullptr && dst.iFormat != src.iFormat) return false;
    }
    if (!SizeOk(src)) return false;
  }
  if (dst.pPlane[0] == nullptr) return true;
  return SizeOk(dst);
}

VpDispatcher::VpDispatcher() {
  int32_t flags = QueryVpCpuFlags();
  for (int32_t id = 1; id <= kVpMethodCount; ++id) pStrategy_[id - 1] = CreateVpStrategy(id, flags);
}

VpDispatcher::~VpDispatcher() {
  for (auto& strategy : pStrategy_) {
    if (strategy == nullptr) continue;
    // UninitMethod finds the strategy through its slot and takes the mutex itself, so it runs
    // before the reset and without the lock held.
    UninitMethod(strategy->Method());
    strategy.reset();
  }
}

VpResult VpDispatcher::InitMethod(int32_t method, void* config) {
  // This must precede the lock below: UninitMethod locks the same mutex, which is not recursive.
  UninitMethod(method);
  VpStrategy* s = Slot(method);
  if (s == nullptr) return VpOk;
  std::lock_guard<std::mutex> lock(mutex_);
  return s->InitMethod(0, config);
}

VpResult VpDispatcher::UninitMethod(int32_t method) {
  VpStrategy* s = Slot(method);
  if (s == nullptr) return VpOk;
  std::lock_guard<std::mutex> lock(mutex_);
  return s->UninitMethod(0);
}

VpResult VpDispatcher::FlushMethod(int32_t) { return VpOk; }

VpResult VpDispatcher::MethodFeature(int32_t, void*, void*) { return VpOk; }

VpResult VpDispatcher::ProcessMethod(int32_t method, const VpPicture* src, const VpPicture* dst) {
  // Strategies get pointers to these copies, never null ones: an absent picture arrives as a
  // zeroed descriptor. Changes to a descriptor stay in the copy, so results reach the caller only
  // through the plane memory.
  VpPicture src_copy{};
  VpPicture dst_copy{};
  if (src != nullptr) src_copy = *src;
  if (dst != nullptr) dst_copy = *dst;
  if (!CheckVpPictures(ClampVpMethod(method), src_copy, dst_copy)) return VpInvalidParam;
  VpStrategy* s = Slot(method);
  // Unlike the other calls, which report VpOk for an empty slot, processing reports that nothing
  // was done.
  if (s == nullptr) return VpNotSupported;
  std::lock_guard<std::mutex> lock(mutex_);
  return s->ProcessMethod(0, &src_copy, &dst_copy);
}

VpResult VpDispatcher::GetMethodResult(int32_t method, void* param) {
  if (param == nullptr) return VpInvalidParam;
  VpStrategy* s = Slot(method);
  if (s == nullptr) return VpOk;
  std::lock_guard<std::mutex> lock(mutex_);
  return s->GetMethodResult(0, param);
}

VpResult VpDispatcher::SetMethodParam(int32_t method, void* param) {
  if (param == nullptr) return VpInvalidParam;
  VpStrategy* s = Slot(method);
  if (s == nullptr) return VpOk;
  std::lock_guard<std::mutex> lock(mutex_);
  return s->SetMethodParam(0, param);
}

namespace {

VpDispatcher* Ctx(void* ctx) { return static_cast<VpDispatcher*>(ctx); }

// These wrappers give the table plain function pointers; each turns a null context into
// VpInvalidParam.
VpResult TableInit(void* ctx, int32_t m, void* c) {
  return ctx ? Ctx(ctx)->InitMethod(m, c) : VpInvalidParam;
}
VpResult TableUninit(void* ctx, int32_t m) {
  return ctx ? Ctx(ctx)->UninitMethod(m) : VpInvalidParam;
}
VpResult TableFlush(void* ctx, int32_t m) {
  return ctx ? Ctx(ctx)->FlushMethod(m) : VpInvalidParam;
}
VpResult TableProcess(void* ctx, int32_t m, const VpPicture* s, const VpPicture* d) {
  return ctx ? Ctx(ctx)->ProcessMethod(m, s, d) : VpInvalidParam;
}
VpResult TableGet(void* ctx, int32_t m, void* p) {
  return ctx ? Ctx(ctx)->GetMethodResult(m, p) : VpInvalidParam;
}
VpResult TableSet(void* ctx, int32_t m, void* p) {
  return ctx ? Ctx(ctx)->SetMethodParam(m, p) : VpInvalidParam;
}
VpResult TableFeature(void* ctx, int32_t m, void* i, void* o) {
  return ctx ? Ctx(ctx)->MethodFeature(m, i, o) : VpInvalidParam;
}

}  // namespace

VpResult CreateVpProcessor(void** out, int32_t version) {
  if (out == nullptr) return VpInvalidParam;
  // The flag selects the object form; otherwise the low 15 bits must be nonzero and the table form
  // is built. The object is stored as a VpProcessor pointer because DestroyVpProcessor casts the
  // void pointer back to that type. On failure the output is left unwritten.
  if (version & kVpVersionObject) {
    VpDispatcher* d = new (std::nothrow) VpDispatcher();
    if (d == nullptr) return VpInvalidParam;
    *out = static_cast<VpProcessor*>(d);
    return VpOk;
  }
  if ((version & 0x7FFF) == 0) return VpInvalidParam;
  VpProcessorTable* table = new (std::nothrow) VpProcessorTable{};
  if (table == nullptr) return VpInvalidParam;
  // Stored as a VpDispatcher pointer, the type Ctx casts back to.
  table->pCtx = new (std::nothrow) VpDispatcher();
  if (table->pCtx == nullptr) {
    delete table;
    return VpInvalidParam;
  }
  table->Init = TableInit;
  table->Uninit = TableUninit;
  table->Flush = TableFlush;
  table->Process = TableProcess;
  table->Get = TableGet;
  table->Set = TableSet;
  table->Feature = TableFeature;
  *out = table;
  return VpOk;
}

VpResult DestroyVpProcessor(void* object, int32_t version) {
  // The version must select the same form as at creation, since it alone decides how the pointer
  // is interpreted.
  if (version & kVpVersionObject) {
    delete static_cast<VpProcessor*>(object);
    return VpOk;
  }
  if ((version & 0x7FFF) == 0) return VpInvalidParam;
  VpProcessorTable* table = static_cast<VpProcessorTable*>(object);
  if (table != nullptr) {
    // The dispatcher goes first, as its pointer is read from the table.
    delete Ctx(table->pCtx);
    delete table;
  }
  return VpOk;
}

void* VpAlignedMallocz(size_t size, const char* /*label*/) {
  // 15 bytes for rounding up plus 12 for the header: the size at block - 12 and the raw pointer at
  // block - 8. A raw address ending in 0x04 gives a block ending in 0x10, with the header starting
  // exactly at the raw address.
  constexpr size_t kExtra = 27;
  // The size must fit the 32-bit header field.
  if (size > UINT32_MAX) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(std::calloc(1, size + kExtra));
  if (raw == nullptr) return nullptr;
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + kExtra) & ~static_cast<uintptr_t>(15);
  uint8_t* block = reinterpret_cast<uint8_t*>(aligned);
  *reinterpret_cast<uint8_t**>(block - 8) = raw;
  *reinterpret_cast<uint32_t*>(block - 12) = static_cast<uint32_t>(size);
  return block;
}

void VpAlignedFree(void* block, const char* /*label*/) {
  if (block == nullptr) return;
  // Reads the raw pointer stored in front of the block, so only blocks from VpAlignedMallocz may
  // be passed.
  std::free(*reinterpret_cast<uint8_t**>(static_cast<uint8_t*>(block) - 8));
}

}  // namespace lumo
