/*
 * Encodes AAC through a Java wrapper around Android's MediaCodec, reached over JNI.
 * InitAudioCodecJni must succeed once per process before an encoder's Init can; it fills the
 * shared table of classes and method IDs that the encoder methods fetch through Jni(). Encode
 * queues one PCM frame and then calls ReadStep until no output is ready; ReadStep copies a packet
 * out of Java, adds an ADTS header if asked for, and calls the handler. Release signals the end of
 * input and reads on, so the handler may still get frames during it. A JNIEnv is valid on one
 * thread only, so Encode and Release must run on the thread that ran Init.
 */
#include "media_core/common/audio/audio_encoder/aac/audio_encoder_mediacodec_aac.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "media_core/common/audio/audio_encoder/aac/adts.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"

namespace avbase {

namespace {
constexpr char kTag[] = "mcaac";
// ReadStep returns this code unchanged, while other negative codes become -1. Both end the read
// loop in Encode.
constexpr int32_t kSpecialStatus = -88;

// The class members hold global references, because local ones end when the native call that made
// them returns to Java. Copying the struct copies the handles without creating new references.
struct CodecJni {
  bool ready = false;
  jclass encoder_class = nullptr;
  jclass data_class = nullptr;
  jmethodID ctor = nullptr, init = nullptr, start = nullptr, get_buffer = nullptr,
            input_frame = nullptr, try_read = nullptr, stop = nullptr, release = nullptr;
  jmethodID get_codec_data = nullptr, get_data_type = nullptr, get_code = nullptr,
            get_pts = nullptr, data_release = nullptr, get_eos = nullptr, get_position = nullptr;
  int sdk_int = 0;
  char model[64] = {};
};

std::mutex g_jni_mutex;
CodecJni g_jni;  // written once under g_jni_mutex, read-only afterwards

// Most JNI functions must not be called while an exception is pending, so this follows calls that
// can throw. It returns true if there was one.
bool ClearException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

// FindClass sees the app's own classes only where the app's class loader is in effect, so
// InitAudioCodecJni belongs in JNI_OnLoad or in a call coming from Java, not on a thread created
// natively.
jclass GlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  if (ClearException(env) || !local) return nullptr;
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return global;
}

// A null class gives a null ID, so one check after a group of lookups covers a missing class as
// well as a missing method.
jmethodID Method(JNIEnv* env, jclass c, const char* name, const char* sig) {
  if (!c) return nullptr;
  jmethodID id = env->GetMethodID(c, name, sig);
  if (ClearException(env)) return nullptr;
  return id;
}
}  // namespace

// The table is built in a local and published only when complete. A failed attempt returns -1,
// leaves g_jni untouched and can be repeated; once it has succeeded, further calls return 0 at
// once.
int InitAudioCodecJni(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(g_jni_mutex);
  if (g_jni.ready) {
    SDK_LOGI(kTag, "skip fillJavaMethodId");
    return 0;
  }
  CodecJni j;
  if (jclass version = env->FindClass("android/os/Build$VERSION")) {
    jfieldID f = env->GetStaticFieldID(version, "SDK_INT", "I");
    if (f) j.sdk_int = env->GetStaticIntField(version, f);
    // A failed field lookup leaves an exception pending, which has to go before the next JNI call;
    // sdk_int then stays 0.
    ClearException(env);
    env->DeleteLocalRef(version);
  }
  ClearException(env);
  j.data_class = GlobalClass(env, "com/vorel/component/encoder/AudioCodecData");
  j.get_codec_data = Method(env, j.data_class, "getCodecData", "()Ljava/nio/ByteBuffer;");
  j.get_data_type = Method(env, j.data_class, "getDataType", "()I");
  j.get_code = Method(env, j.data_class, "getCode", "()I");
  j.get_pts = Method(env, j.data_class, "getPts", "()J");
  j.data_release = Method(env, j.data_class, "release", "()V");
  j.get_eos = Method(env, j.data_class, "getEos", "()Z");
  j.get_position = Method(env, j.data_class, "getPosition", "()I");
  if (!j.get_codec_data || !j.get_data_type || !j.get_code || !j.get_pts || !j.data_release ||
      !j.get_eos || !j.get_position) {
    printf("register JavaAudioCodecData failed,check this class path\n");
    // Global references are not freed by the VM on its own, so each failure path deletes those
    // made so far.
    if (j.data_class) env->DeleteGlobalRef(j.data_class);
    return -1;
  }
  j.encoder_class = GlobalClass(env, "com/vorel/component/encoder/AudioCodecEncoder");
  j.ctor = Method(env, j.encoder_class, "<init>", "()V");
  j.init = Method(env, j.encoder_class, "init", "(Ljava/lang/String;IIII)Z");
  j.start = Method(env, j.encoder_class, "start", "()I");
  j.get_buffer = Method(env, j.encoder_class, "getBuffer", "(J)Ljava/nio/ByteBuffer;");
  j.input_frame = Method(env, j.encoder_class, "inputFrame", "(IJ)I");
  j.try_read =
      Method(env, j.encoder_class, "tryRead", "(J)Lcom/vorel/component/encoder/AudioCodecData;");
  j.stop = Method(env, j.encoder_class, "stop", "()I");
  j.release = Method(env, j.encoder_class, "release", "()I");
  if (!j.ctor || !j.init || !j.start || !j.get_buffer || !j.input_frame || !j.try_read || !j.stop ||
      !j.release) {
    printf("register JavaAudioCodecEncoder failed,check this class path\n");
    env->DeleteGlobalRef(j.data_class);
    if (j.encoder_class) env->DeleteGlobalRef(j.encoder_class);
    return -1;
  }
  // The model name is informational: failing to read it is printed but does not stop the table
  // from becoming ready.
  bool model_read = false;
  if (jclass build = env->FindClass("android/os/Build")) {
    jfieldID f = env->GetStaticFieldID(build, "MODEL", "Ljava/lang/String;");
    if (f) {
      auto model = static_cast<jstring>(env->GetStaticObjectField(build, f));
      if (model) {
        mrtc_jni::ScopedUtfChars chars(env, model);
        if (chars.get()) {
          // Copies at most 63 bytes; the zero-filled array supplies the terminator for a longer
          // name.
          strncpy(j.model, chars.get(), sizeof(j.model) - 1);
          model_read = true;
        }
      }
      if (model) env->DeleteLocalRef(model);
    }
    env->DeleteLocalRef(build);
  }
  ClearException(env);
  if (!model_read) printf("failed to read model\n");
  j.ready = true;
  g_jni = j;
  return 0;
}

// Returns 0 until InitAudioCodecJni has succeeded.
int AudioCodecSdkInt() {
  std::lock_guard<std::mutex> lock(g_jni_mutex);
  return g_jni.sdk_int;
}

// Returns an empty string until InitAudioCodecJni has succeeded.
std::string AudioCodecModel() {
  std::lock_guard<std::mutex> lock(g_jni_mutex);
  return g_jni.model;
}

namespace {
// The pointer may be used after the lock is gone because g_jni is not written again once ready is
// set.
const CodecJni* Jni() {
  std::lock_guard<std::mutex> lock(g_jni_mutex);
  return g_jni.ready ? &g_jni : nullptr;
}
}  // namespace

AudioEncoderAndroidMediaCodecAAC::AudioEncoderAndroidMediaCodecAAC() = default;

// Release logs an error when nothing is open, hence the check. It can deliver the last frames, so
// the handler must still exist at this point.
AudioEncoderAndroidMediaCodecAAC::~AudioEncoderAndroidMediaCodecAAC() {
  if (codec_) Release();
}

// Has to be asked before the result of a Java call is used, since that result means nothing if the
// call threw.
bool AudioEncoderAndroidMediaCodecAAC::CheckException(const char* what) {
  if (!env_ || !ClearException(env_)) return false;
  SDK_LOGE(kTag, "java exception in %s", what);
  return true;
}

// Creates the Java encoder, configures it and starts it, in that order. On failure codec_ is null
// again, which is how the other methods tell that there is nothing to work with.
int32_t AudioEncoderAndroidMediaCodecAAC::Init(const avcore::AudioEncoderInitReq& req) {
  if (codec_) SDK_LOGE(kTag, "CHECK(mAndHWEncoder == nullptr)");
  if (!handler_) {
    SDK_LOGE(kTag, "encoder create without work");
    return -1;
  }
  const CodecJni* j = Jni();
  if (!j || !mrtc_jni::GetJVM()) {
    SDK_LOGE(kTag, "cannot attach this thread");
    return -1;
  }
  env_ = mrtc_jni::AttachCurrentThreadIfNeeded();
  if (!env_) {
    SDK_LOGE(kTag, "cannot attach this thread");
    return -1;
  }
  jobject local = env_->NewObject(j->encoder_class, j->ctor);
  if (CheckException("<init>") || !local) {
    SDK_LOGE(kTag, "Android MediaCodec creating failed!");
    return -1;
  }
  // The object is used by later calls, so it needs a global reference; the local one is dropped
  // right away.
  codec_ = env_->NewGlobalRef(local);
  env_->DeleteLocalRef(local);
  jstring mime = env_->NewStringUTF("audio/mp4a-latm");
  const jboolean configured = env_->CallBooleanMethod(codec_, j->init, mime, req.channels,
                                                      req.sample_rate, req.bitrate, req.profile);
  env_->DeleteLocalRef(mime);
  bool ok = !CheckException("init") && configured;
  if (ok) {
    const jint started = env_->CallIntMethod(codec_, j->start);
    ok = !CheckException("start") && started == 0;
  }
  if (!ok) {
    SDK_LOGE(kTag, "create encodeConfig failed");
    // The Java side is released even if only its start failed, since it may already hold a codec
    // by then.
    env_->CallIntMethod(codec_, j->release);
    CheckException("release");
    env_->DeleteGlobalRef(codec_);
    codec_ = nullptr;
    return -1;
  }
  req_ = req;
  // An earlier Release may have left this true, which would make the next one skip its wait for
  // the remaining output.
  eos_ = false;
  return 0;
}

// A null or empty frame queues nothing and just collects pending output. Input that cannot be
// queued is dropped with a warning; output is still read and the result is 0.
int32_t AudioEncoderAndroidMediaCodecAAC::Encode(const std::shared_ptr<AudioFrame>& frame) {
  const CodecJni* j = Jni();
  if (!codec_ || !j) {
    SDK_LOGE(kTag, "without java object");
    return -1;
  }
  if (frame && frame->Data() && frame->size > 0) {
    bool queued = false;
    jobject buffer = env_->CallObjectMethod(codec_, j->get_buffer, static_cast<jlong>(5000));
    if (!CheckException("getBuffer") && buffer) {
      void* address = env_->GetDirectBufferAddress(buffer);
      const jlong capacity = env_->GetDirectBufferCapacity(buffer);
      // For a buffer that is not direct, JNI gives a null address or a capacity of -1, so such a
      // buffer fails this test just like one that is too small.
      if (address && capacity >= frame->size) {
        memcpy(address, frame->Data(), static_cast<size_t>(frame->size));
        const jint r = env_->CallIntMethod(codec_, j->input_frame, frame->size,
                                           static_cast<jlong>(frame->timestamp_us));
        queued = !CheckException("inputFrame") && r == 0;
      }
      env_->DeleteLocalRef(buffer);
    }
    if (!queued) {
      SDK_LOGW(kTag, "encoder failed ,pts %lld", static_cast<long long>(frame->timestamp_us));
    }
  }
  // Goes on only while the code is 0; any other code ends the loop until the next Encode.
  while (ReadStep(0) == 0) {
  }
  return 0;
}

// Takes at most one packet from the codec and returns its code, or -1 if there was none or a Java
// call failed.
int32_t AudioEncoderAndroidMediaCodecAAC::ReadStep(int64_t wait_us) {
  const CodecJni* j = Jni();
  if (!codec_ || !j) {
    SDK_LOGE(kTag, "without java object");
    return -1;
  }
  jobject data = env_->CallObjectMethod(codec_, j->try_read, static_cast<jlong>(wait_us));
  if (CheckException("tryRead") || !data) return -1;
  jint code = env_->CallIntMethod(data, j->get_code);
  if (CheckException("getCode")) code = -1;
  if (code == kSpecialStatus) {
    SDK_LOGW(kTag, "codec status %d", code);
    env_->DeleteLocalRef(data);
    return code;
  }
  if (code < 0) {
    env_->DeleteLocalRef(data);
    return -1;
  }
  // Recorded before the payload is handled, because the last packet can carry both data and the
  // end mark.
  if (env_->CallBooleanMethod(data, j->get_eos)) eos_ = true;
  CheckException("getEos");
  std::vector<uint8_t> bytes;
  jobject buffer = env_->CallObjectMethod(data, j->get_codec_data);
  CheckException("getCodecData");
  const jint position = env_->CallIntMethod(data, j->get_position);
  CheckException("getPosition");
  if (buffer) {
    auto* address = static_cast<uint8_t*>(env_->GetDirectBufferAddress(buffer));
    const jlong capacity = env_->GetDirectBufferCapacity(buffer);
    if (address && position > 0 && position <= capacity) {
      // position is the number of valid bytes from the start of the buffer. They are copied now
      // because the Java object is released before the handler is called.
      bytes.assign(address, address + position);
    }
    env_->DeleteLocalRef(buffer);
  } else if (position > 0) {
    SDK_LOGE(kTag, "failed to got codec_data");
  }
  const jint data_type = env_->CallIntMethod(data, j->get_data_type);
  CheckException("getDataType");
  const jlong pts = env_->CallLongMethod(data, j->get_pts);
  CheckException("getPts");
  env_->CallVoidMethod(data, j->data_release);
  CheckException("release");
  // Local references pile up on a natively attached thread until it detaches, and this method runs
  // in loops, so each one is deleted by hand.
  env_->DeleteLocalRef(data);

  if (bytes.empty()) return code;
  if (!handler_) {
    SDK_LOGE(kTag, "without data acceptor");
    return code;
  }
  std::shared_ptr<EncodedAudioFrame> frame;
  // Configuration packets go out without a header even in ADTS mode, and are marked as frame type
  // 2.
  const bool config = data_type == 1;
  if (req_.bitstream_type == 1 && !config) {
    // The header is written in front of the payload in one buffer. The buffer grows for a
    // payload above its usual size, up to what the header's length field can express; a larger
    // payload cannot be framed as ADTS at all and is dropped.
    const size_t needed = bytes.size() + kAdtsHeaderSize;
    // The largest payload that passes is 8184 bytes, which gives a frame of 8191. The same limit
    // applies inside WriteAdtsHeader, so the call below cannot refuse.
    if (needed > kAdtsMaxFrameSize) {
      SDK_LOGE(kTag, "aac frame of %d bytes too large for adts, dropped",
               static_cast<int>(bytes.size()));
      return code;
    }
    // The buffer only grows while the encoder is open, so most packets need no allocation.
    if (adts_.size() < std::max(needed, kAdtsBufferSize)) {
      adts_.resize(std::max(needed, kAdtsBufferSize));
    }
    WriteAdtsHeader(adts_.data(), bytes.size(), req_.profile, req_.sample_rate, req_.channels);
    memcpy(adts_.data() + kAdtsHeaderSize, bytes.data(), bytes.size());
    frame = std::make_shared<EncodedAudioFrame>(adts_.data(), static_cast<int32_t>(needed));
  } else {
    frame = std::make_shared<EncodedAudioFrame>(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  frame->frame_type = config ? 2 : 1;
  // The codec's own timestamp is passed on; nothing is computed from sample counts here.
  frame->timestamp = pts;
  frame->sample_rate = req_.sample_rate;
  frame->channels = req_.channels;
  handler_->OnEncodedFrame(frame);
  return code;
}

// With no codec open this logs and returns 0, so a second call does no harm.
int32_t AudioEncoderAndroidMediaCodecAAC::Release() {
  const CodecJni* j = Jni();
  if (!codec_ || !j) {
    SDK_LOGE(kTag, "CHECK(mAndHWEncoder != nullptr)");
    return 0;
  }
  // The empty input with timestamp -1 goes first, since the loop below waits for the codec to
  // answer with its end mark.
  env_->CallIntMethod(codec_, j->input_frame, 0, static_cast<jlong>(-1));
  CheckException("inputFrame");
  // The codec may never report the end of the stream (a wedged codec, a lost EOS buffer):
  // wait a bounded time for it, then release what is left.
  const int64_t deadline = rtc::TimeMillis() + kReleaseDrainLimitMs;
  while (!eos_) {
    // Checked between reads only, so the drain can overrun the limit by the length of one read.
    if (rtc::TimeMillis() >= deadline) {
      SDK_LOGW(kTag, "uninit tryread gave up after %d ms without end of stream",
               static_cast<int>(kReleaseDrainLimitMs));
      break;
    }
    ReadStep(10000);
    if (!eos_) SDK_LOGV(kTag, "uninit tryread");
  }
  // Stop comes before release, and the global reference goes last because both calls still need
  // the object.
  env_->CallIntMethod(codec_, j->stop);
  CheckException("stop");
  env_->CallIntMethod(codec_, j->release);
  CheckException("release");
  env_->DeleteGlobalRef(codec_);
  codec_ = nullptr;
  adts_.clear();
  // clear alone would keep the memory allocated.
  adts_.shrink_to_fit();
  return 0;
}

}  // namespace avbase
