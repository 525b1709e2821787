// CLumoH264SVCEncoder: the software H.264 encoder as the rest of the system sees it. Created by
// CreateH264SVCEncoder, configured through Initialize/InitializeExt and SetOption, fed pictures
// through EncodeFrame, read back through GetOption, destroyed by DestroyH264SVCEncoder. Every
// message goes through the encoder's log (encoder_trace.h).
//
// Thread-compatible: one thread drives an encoder at a time.
// Result codes: 0 success, 1 invalid parameter, 4 not initialised; EncodeFrame passes on those
// of the per-frame entry.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SVC_ENCODER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SVC_ENCODER_H_

#include <cstdint>
#include <memory>

#include "media_core/h264_encoder/core/codec_api.h"
#include "media_core/h264_encoder/core/encoder_context.h"
#include "media_core/h264_encoder/core/encoder_trace.h"

namespace lumo {

constexpr int32_t cmResultSuccess = 0;
constexpr int32_t cmInitParaError = 1;
constexpr int32_t cmUnknownReason = 2;
constexpr int32_t cmMallocMemeError = 3;
constexpr int32_t cmInitExpected = 4;

struct SCodecVersion {
  uint32_t uMajor, uMinor, uRevision, uReserved;
};
SCodecVersion GetCodecVersion();

class CLumoH264SVCEncoder {
 public:
  CLumoH264SVCEncoder();
  CLumoH264SVCEncoder(const CLumoH264SVCEncoder&) = delete;
  CLumoH264SVCEncoder& operator=(const CLumoH264SVCEncoder&) = delete;

  virtual int32_t Initialize(const SEncParamBase* param);
  virtual int32_t InitializeExt(const SEncParamExt* param);
  virtual int32_t FillDefaultParams(SEncParamExt* param);
  virtual int32_t Uninitialize();
  // Null arguments are refused before anything of the picture is read.
  virtual int32_t EncodeFrame(const SSourcePicture* source, FrameBsInfo* info);
  virtual int32_t EncodeParamSets(FrameBsInfo* info);
  virtual int32_t ForceIntraFrame(bool idr, int32_t layer = -1);
  // value points at the option's type (codec_api.h); null returns 1.
  virtual int32_t SetOption(int32_t option, void* value);
  virtual int32_t GetOption(int32_t option, void* value);
  virtual ~CLumoH264SVCEncoder();
  virtual int32_t EncodeFrameInternal(const SSourcePicture* source, FrameBsInfo* info);

  // The context of an initialised encoder (null before); for the per-frame code and tests.
  SLumoEncoderCtx* context() { return ctx_.get(); }
  const SLogContext* log() const { return &trace_.sLog; }

 private:
  void Trace(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int32_t InitializeInternal(const SEncParamExt& param);
  // keep_rate_control: the layers' rate control continues from the running one (a change of
  // the picture size, which keeps the bitrate).
  int32_t ApplyNewParams(const SEncParamExt& param, bool keep_rate_control = false);
  // The option's change of the picture size (one layer).
  int32_t ChangeResolution(int32_t width, int32_t height);
  int32_t ApplyPreset(int32_t preset);
  void LogParams(const SEncParamExt& p);
  void LogStatistics(int64_t timestamp);
  void UpdateStatistics(const SSourcePicture& source, const FrameBsInfo& info, double ms);

  std::unique_ptr<SLumoEncoderCtx> ctx_;
  STraceContext trace_;
  int32_t reserved_a_ = 0;
  int32_t reserved_b_ = 0;
  int32_t m_iCspInternal = 0;
  bool m_bInitialFlag = false;
  int64_t last_statistics_ts_ = -1;
};

int32_t CreateH264SVCEncoder(CLumoH264SVCEncoder** out);
void DestroyH264SVCEncoder(CLumoH264SVCEncoder* encoder);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SVC_ENCODER_H_
