/*
 * Drives two real encoders behind one interface and keeps current_encoder_ pointing at the one
 * that gets the frames. The constructor makes the encoders, InitEncode settles which is current,
 * and Encode may move that choice on a later frame, because another implementation is wanted or
 * because the hardware encoder gave up. Setup, rates and the callback go to both, so the idle
 * encoder is ready to take over. Once fallback_ is set, frames go to software until Release or a
 * new InitEncode resets it.
 */
#include "media_core/common/video/video_encoder/dynamic_video_encoder.h"

#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/common/video/video_encoder/encoder_log.h"

namespace avbase {
namespace {
constexpr char kClass[] = "DynamicVideoEncoder";
}  // namespace

DynamicVideoEncoder::DynamicVideoEncoder(const VideoEncoderFormat& format,
                                         DynamicVideoEncoderFactory* factory)
    : type_(format.implementation),
      factory_(factory),
      format_(format),
      desired_implementation_(format.implementation) {
  auto label = format_.parameters.find("stream_label");
  if (label != format_.parameters.end()) stream_label_ = label->second;
  // The match is exact and case-sensitive: "true" turns switching on for the life of the encoder,
  // anything else or a missing parameter leaves it off.
  auto dynamic = format_.parameters.find("enable_dynamic");
  is_dynamic_ = dynamic != format_.parameters.end() && dynamic->second == "true";
  VENC_LOG(LS_INFO, kClass, "api")
      << "ctor, type=" << type_ << ", is dynamic=" << is_dynamic_ << Bind();

  // Made whatever type was asked for, since every fallback lands on it. With a null factory both
  // encoders stay null, and InitEncode and Encode return kEncoderError.
  if (!software_encoder_ && factory_) {
    software_encoder_.reset(factory_->CreateRealEncoder(kImplementationSoftware, format_));
    VENC_LOG(LS_INFO, kClass, "api")
        << "create software encoder " << (software_encoder_ ? "succeed" : "fail") << Bind()
        << ", software_encoder_=" << static_cast<const void*>(software_encoder_.get());
  }
  // A dynamic encoder that starts in software gets one too: with implementation 0 and switching
  // on, it sits idle until hardware is wanted, so the switch itself creates nothing.
  if ((is_dynamic_ || type_ == kImplementationHardware) && !hardware_encoder_ && factory_) {
    hardware_encoder_.reset(factory_->CreateRealEncoder(kImplementationHardware, format_));
    VENC_LOG(LS_INFO, kClass, "api")
        << "create hardware encoder " << (hardware_encoder_ ? "succeed" : "fail") << Bind()
        << ", hardware_encoder_=" << static_cast<const void*>(hardware_encoder_.get());
  }
  if (type_ == kImplementationHardware) {
    if (hardware_encoder_) {
      current_encoder_ = hardware_encoder_.get();
    } else {
      // fallback_ stays false here and no event is sent, as no callback can be registered yet.
      // InitEncode sets the flag later.
      current_encoder_ = software_encoder_.get();
      VENC_LOG(LS_WARNING, kClass, "info")
          << "failed to create hardware encoder, fallback to software encoder" << Bind()
          << ", hardware_encoder_=" << static_cast<const void*>(hardware_encoder_.get());
    }
  } else {
    current_encoder_ = software_encoder_.get();
  }
  VENC_LOG(LS_INFO, kClass, "api")
      << "create real encoder=" << static_cast<const void*>(current_encoder_);
}

DynamicVideoEncoder::~DynamicVideoEncoder() {
  // Both are released before either is deleted, and the non-owning current_encoder_ is cleared
  // before its target goes away.
  if (software_encoder_) software_encoder_->Release();
  if (hardware_encoder_) hardware_encoder_->Release();
  current_encoder_ = nullptr;
  software_encoder_.reset();
  hardware_encoder_.reset();
}

std::string DynamicVideoEncoder::Bind() const { return ", bind={stream=" + stream_label_ + "}"; }

// direction names the move that was tried, 0 towards hardware and 1 towards software; result is 1
// when hardware gave up and 0 otherwise. Without a callback the event is dropped.
void DynamicVideoEncoder::SendImpSwitch(int32_t direction, bool is_fallback, int32_t result) {
  if (!callback_) return;
  auto event = std::make_shared<VideoEncoderEventImpSwitch>();
  event->switch_direction = direction;
  event->cached_hardware_encoder = true;
  event->is_fallback = is_fallback;
  event->result = result;
  event->cost_ms = 0;
  callback_->OnEncoderEvent(event);
}

int32_t DynamicVideoEncoder::EncodeOnSoftware(const std::shared_ptr<VideoFrame>& frame,
                                              int32_t frame_type) {
  if (!software_encoder_) {
    // The hardware encoder gave up and nothing can take over: the caller is told that
    // encoding has ended, not that one frame failed.
    VENC_LOG(LS_ERROR, kClass, "info") << "null encoder" << Bind();
    return kEncoderFallbackSoftware;
  }
  const int32_t result = software_encoder_->Encode(frame, frame_type);
  if (result == kEncoderUninitialized) {
    // The software encoder could not be set up either: no encoder is left to code.
    VENC_LOG(LS_ERROR, kClass, "info") << "software encoder not initialised" << Bind();
    return kEncoderFallbackSoftware;
  }
  return result;
}

int32_t DynamicVideoEncoder::InitEncode(const VideoEncoderSettings& settings, int32_t mode) {
  VENC_LOG(LS_INFO, kClass, "api") << "init encode" << Bind();
  if (!current_encoder_) {
    VENC_LOG(LS_ERROR, kClass, "info") << "null encoder" << Bind();
    return kEncoderError;
  }
  settings_ = settings;
  // Both are initialised although one will be idle, so that a later switch can encode at once. A
  // missing encoder counts as kEncoderError, which also sends a missing hardware encoder down the
  // fallback branch.
  const int32_t software_result =
      software_encoder_ ? software_encoder_->InitEncode(settings, mode) : kEncoderError;
  const int32_t hardware_result =
      hardware_encoder_ ? hardware_encoder_->InitEncode(settings, mode) : kEncoderError;
  if (type_ == kImplementationHardware) {
    if (hardware_result == kEncoderOk) {
      current_encoder_ = hardware_encoder_.get();
      fallback_ = false;
    } else {
      current_encoder_ = software_encoder_.get();
      fallback_ = true;
      VENC_LOG(LS_ERROR, kClass, "info")
          << "hardware encoder init failed, fallback to software encoder" << Bind();
    }
  } else {
    // This undoes an earlier switch to hardware. desired_implementation_ is kept, though, so a
    // dynamic encoder that still wants hardware can switch again on its next frame.
    current_encoder_ = software_encoder_.get();
    fallback_ = false;
  }
  if (current_encoder_ == hardware_encoder_.get() && current_encoder_ != nullptr) {
    return hardware_result;
  }
  return software_result;
}

int32_t DynamicVideoEncoder::RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) {
  VENC_LOG(LS_INFO, kClass, "api") << "register encode complete callback" << Bind();
  if (!current_encoder_) {
    VENC_LOG(LS_ERROR, kClass, "info") << "null encoder" << Bind();
    return kEncoderError;
  }
  // Kept for the switch events and not owned, so it must stay valid while frames are encoded.
  callback_ = callback;
  const int32_t software_result = software_encoder_
                                      ? software_encoder_->RegisterEncodeCompleteCallback(callback)
                                      : kEncoderError;
  const int32_t hardware_result = hardware_encoder_
                                      ? hardware_encoder_->RegisterEncodeCompleteCallback(callback)
                                      : kEncoderError;
  return current_encoder_ == hardware_encoder_.get() ? hardware_result : software_result;
}

int32_t DynamicVideoEncoder::Release() {
  VENC_LOG(LS_INFO, kClass, "api") << "release encoder" << Bind();
  const int32_t software_result = software_encoder_ ? software_encoder_->Release() : kEncoderOk;
  const int32_t hardware_result = hardware_encoder_ ? hardware_encoder_->Release() : kEncoderOk;
  // current_encoder_ is not touched: after a fallback it still points at software until the next
  // InitEncode chooses again.
  fallback_ = false;
  if (current_encoder_ != nullptr && current_encoder_ == hardware_encoder_.get()) {
    return hardware_result;
  }
  return software_result;
}

int32_t DynamicVideoEncoder::Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) {
  if (!current_encoder_) {
    VENC_LOG(LS_ERROR, kClass, "info") << "null encoder" << Bind();
    return kEncoderError;
  }
  // Tested before the switching logic, so after a fallback a request for hardware has no effect
  // until the flag is cleared.
  if (fallback_) return EncodeOnSoftware(frame, frame_type);

  if (is_dynamic_) {
    // The option object is reused for every frame, so the previous answer is wiped first. Kind 0
    // is treated as software and 1 as hardware; a failed query counts as 0.
    input_kind_option_->value = 0;
    const int32_t kind =
        current_encoder_->GetOption(input_kind_option_) == 0 ? input_kind_option_->value : 0;
    if (desired_implementation_ == kImplementationHardware && kind == 0 && hardware_encoder_) {
      VENC_LOG(LS_INFO, kClass, "event") << "switch to hardware encoder" << Bind();
      current_encoder_ = hardware_encoder_.get();
      // A key frame replaces the caller's type, because a delta frame here could not refer to
      // pictures coded by the other encoder. Only -13 counts as a failed switch; after any other
      // result hardware stays current.
      const int32_t result = current_encoder_->Encode(frame, kEncodeKeyFrame);
      SendImpSwitch(0, false, result == kEncoderFallbackSoftware ? 1 : 0);
      if (result != kEncoderFallbackSoftware) return result;
      fallback_ = true;
      current_encoder_ = software_encoder_.get();
      VENC_LOG(LS_ERROR, kClass, "event") << "switch to hardware encoder error=" << result
                                          << ", fallback to software encoder" << Bind();
      // Second event for the same frame: the first reported the failed switch, this one that
      // software takes over.
      SendImpSwitch(0, true, 1);
      return EncodeOnSoftware(frame, kEncodeKeyFrame);
    }
    // A requested switch back leaves fallback_ false, so hardware can be asked for again later.
    if (kind == 1 && desired_implementation_ != kImplementationHardware && software_encoder_) {
      VENC_LOG(LS_INFO, kClass, "event") << "switch to software encoder" << Bind();
      current_encoder_ = software_encoder_.get();
      SendImpSwitch(1, false, 0);
      return EncodeOnSoftware(frame, kEncodeKeyFrame);
    }
  }

  const int32_t result = current_encoder_->Encode(frame, frame_type);
  // Only a -13 from hardware starts a fallback, and the same frame is then offered to software.
  // With no software encoder this call returns -13, and later ones return kEncoderError because
  // current_encoder_ is now null.
  if (result == kEncoderFallbackSoftware && current_encoder_ == hardware_encoder_.get()) {
    fallback_ = true;
    current_encoder_ = software_encoder_.get();
    VENC_LOG(LS_ERROR, kClass, "info")
        << "encode error=" << result << ", fallback to software encoder" << Bind();
    SendImpSwitch(1, true, 1);
    return EncodeOnSoftware(frame, frame_type);
  }
  return result;
}

int32_t DynamicVideoEncoder::Flush() {
  if (!current_encoder_) return kEncoderError;
  return current_encoder_->Flush();
}

std::vector<int32_t> DynamicVideoEncoder::GetSupportedFormats() {
  if (!current_encoder_) return {};
  return current_encoder_->GetSupportedFormats();
}

int32_t DynamicVideoEncoder::SetRates(uint32_t bitrate_bps, uint32_t framerate) {
  if (!current_encoder_) return kEncoderError;
  const int32_t software_result =
      software_encoder_ ? software_encoder_->SetRates(bitrate_bps, framerate) : kEncoderError;
  const int32_t hardware_result =
      hardware_encoder_ ? hardware_encoder_->SetRates(bitrate_bps, framerate) : kEncoderError;
  return current_encoder_ == hardware_encoder_.get() ? hardware_result : software_result;
}

ANativeWindow* DynamicVideoEncoder::GetInputSurface() {
  // Testing hardware_encoder_ first matters: if both pointers were null they would compare equal
  // and the call would go through null.
  if (hardware_encoder_ && current_encoder_ == hardware_encoder_.get()) {
    return hardware_encoder_->GetInputSurface();
  }
  return nullptr;
}

int32_t DynamicVideoEncoder::SetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  if (!option) return kEncoderError;
  VENC_LOG(LS_VERBOSE, kClass, "api") << "set option=" << option->type << Bind();
  // Stored here and not passed on. Only the switching part of Encode reads it, so it takes effect
  // with the next frame and changes nothing on an encoder that is not dynamic.
  if (option->type == kOptionDesiredImplementation) {
    desired_implementation_ = option->value;
    return kEncoderError;
  }
  if (software_encoder_) software_encoder_->SetOption(option);
  if (hardware_encoder_) hardware_encoder_->SetOption(option);
  return kEncoderError;
}

int32_t DynamicVideoEncoder::GetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  if (!option) return kEncoderError;
  VENC_LOG(LS_VERBOSE, kClass, "api") << "get option=" << option->type << Bind();
  if (!current_encoder_) return kEncoderError;
  return current_encoder_->GetOption(option);
}

}  // namespace avbase
