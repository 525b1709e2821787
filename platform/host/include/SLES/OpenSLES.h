// Host stand-in of the platform's OpenSL ES interface: the types, constants and interface
// tables the audio device's OpenSL ES back ends call, with the values the platform uses. The
// objects behind it are made by platform/host/opensles (target platform_host_opensles): a paced
// engine whose recorders capture from a tone or a file and whose players write into a file.
// An NDK build replaces this directory by the platform's own headers.
#ifndef PLATFORM_HOST_INCLUDE_SLES_OPENSLES_H_
#define PLATFORM_HOST_INCLUDE_SLES_OPENSLES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t SLuint8;
typedef int16_t SLint16;
typedef uint16_t SLuint16;
typedef int32_t SLint32;
typedef uint32_t SLuint32;
// A full 32-bit word, so an interface-required array has four bytes per entry and an array of C++
// bool cannot take its place.
typedef SLuint32 SLboolean;
typedef SLuint32 SLresult;
// Signed hundredths of a decibel: -600 means 6 dB of attenuation, and 16 bits reach from -32768 to
// 32767.
typedef SLint16 SLmillibel;
// Thousandths of a hertz, so 48 kHz is written 48000000.
typedef SLuint32 SLmilliHertz;
typedef char SLchar;

#define SL_BOOLEAN_FALSE ((SLboolean)0x00000000)
#define SL_BOOLEAN_TRUE ((SLboolean)0x00000001)

// Success is the one zero result, so callers compare with SL_RESULT_SUCCESS and treat any other
// value as a failed call.
#define SL_RESULT_SUCCESS ((SLresult)0x00000000)
#define SL_RESULT_PRECONDITIONS_VIOLATED ((SLresult)0x00000001)
#define SL_RESULT_PARAMETER_INVALID ((SLresult)0x00000002)
#define SL_RESULT_MEMORY_FAILURE ((SLresult)0x00000003)
#define SL_RESULT_RESOURCE_ERROR ((SLresult)0x00000004)
#define SL_RESULT_RESOURCE_LOST ((SLresult)0x00000005)
#define SL_RESULT_IO_ERROR ((SLresult)0x00000006)
#define SL_RESULT_BUFFER_INSUFFICIENT ((SLresult)0x00000007)
#define SL_RESULT_CONTENT_CORRUPTED ((SLresult)0x00000008)
#define SL_RESULT_CONTENT_UNSUPPORTED ((SLresult)0x00000009)
#define SL_RESULT_CONTENT_NOT_FOUND ((SLresult)0x0000000A)
#define SL_RESULT_PERMISSION_DENIED ((SLresult)0x0000000B)
#define SL_RESULT_FEATURE_UNSUPPORTED ((SLresult)0x0000000C)
#define SL_RESULT_INTERNAL_ERROR ((SLresult)0x0000000D)
#define SL_RESULT_UNKNOWN_ERROR ((SLresult)0x0000000E)
#define SL_RESULT_OPERATION_ABORTED ((SLresult)0x0000000F)
#define SL_RESULT_CONTROL_LOST ((SLresult)0x00000010)

#define SL_ENGINEOPTION_THREADSAFE ((SLuint32)0x00000001)

#define SL_OBJECT_STATE_UNREALIZED ((SLuint32)0x00000001)
#define SL_OBJECT_STATE_REALIZED ((SLuint32)0x00000002)

// Stored in the first field of the format structure, where code that gets the format through a
// void pointer reads it before using the other fields.
#define SL_DATAFORMAT_PCM ((SLuint32)0x00000002)
// clang-format off
#define SL_PCMSAMPLEFORMAT_FIXED_16 ((SLuint16) 0x0010)
// clang-format on
#define SL_SPEAKER_FRONT_LEFT ((SLuint32)0x00000001)
// Speaker values are single bits to be combined with OR in channelMask: left and right give 0x1 |
// 0x2 = 0x3, while mono takes the centre bit 0x4 alone.
#define SL_SPEAKER_FRONT_RIGHT ((SLuint32)0x00000002)
#define SL_SPEAKER_FRONT_CENTER ((SLuint32)0x00000004)
#define SL_BYTEORDER_BIGENDIAN ((SLuint32)0x00000001)
#define SL_BYTEORDER_LITTLEENDIAN ((SLuint32)0x00000002)

// Rates are in millihertz: 8000000 / 1000 = 8000 Hz. A plain 8000 matches none of these constants,
// and the host engine refuses it.
#define SL_SAMPLINGRATE_8 ((SLuint32)8000000)
#define SL_SAMPLINGRATE_16 ((SLuint32)16000000)
#define SL_SAMPLINGRATE_22_05 ((SLuint32)22050000)
#define SL_SAMPLINGRATE_32 ((SLuint32)32000000)
#define SL_SAMPLINGRATE_44_1 ((SLuint32)44100000)
#define SL_SAMPLINGRATE_48 ((SLuint32)48000000)
#define SL_SAMPLINGRATE_64 ((SLuint32)64000000)
#define SL_SAMPLINGRATE_88_2 ((SLuint32)88200000)
#define SL_SAMPLINGRATE_96 ((SLuint32)96000000)

#define SL_DATALOCATOR_IODEVICE ((SLuint32)0x00000003)
#define SL_DATALOCATOR_OUTPUTMIX ((SLuint32)0x00000004)
#define SL_IODEVICE_AUDIOINPUT ((SLuint32)0x00000001)
#define SL_DEFAULTDEVICEID_AUDIOINPUT ((SLuint32)0xFFFFFFFF)

// Recording and playing states run through the same values 1 to 3 with the active one last, which
// lets the host engine check and store both kinds with one function.
#define SL_RECORDSTATE_STOPPED ((SLuint32)0x00000001)
#define SL_RECORDSTATE_PAUSED ((SLuint32)0x00000002)
#define SL_RECORDSTATE_RECORDING ((SLuint32)0x00000003)

#define SL_PLAYSTATE_STOPPED ((SLuint32)0x00000001)
#define SL_PLAYSTATE_PAUSED ((SLuint32)0x00000002)
#define SL_PLAYSTATE_PLAYING ((SLuint32)0x00000003)

// An interface identifier: the address of one of the stand-in's identifier records.
struct SLInterfaceID_ {
  SLuint32 time_low;
  SLuint16 time_mid;
  SLuint16 time_hi_and_version;
  SLuint16 clock_seq;
  SLuint8 node[6];
};
// The host engine compares identifiers as pointers, so a copy of a record with equal fields is not
// recognised. Pass the SL_IID_ constants themselves.
typedef const struct SLInterfaceID_* SLInterfaceID;

extern const SLInterfaceID SL_IID_NULL;
extern const SLInterfaceID SL_IID_OBJECT;
extern const SLInterfaceID SL_IID_ENGINE;
extern const SLInterfaceID SL_IID_PLAY;
extern const SLInterfaceID SL_IID_RECORD;
extern const SLInterfaceID SL_IID_BUFFERQUEUE;
extern const SLInterfaceID SL_IID_VOLUME;

typedef struct SLEngineOption_ {
  SLuint32 feature;
  SLuint32 data;
} SLEngineOption;

// For the host engine both sizes must be 16 bits, the byte order little endian, and the speaker
// mask must fit the channel count.
typedef struct SLDataFormat_PCM_ {
  SLuint32 formatType;
  SLuint32 numChannels;
  SLuint32 samplesPerSec;  // milliHertz
  SLuint32 bitsPerSample;
  SLuint32 containerSize;
  SLuint32 channelMask;
  SLuint32 endianness;
} SLDataFormat_PCM;

// For a recorder the source names the input device and the sink holds the queue and the PCM
// format. For a player the source holds the queue and the format, and the sink names the output
// mix.
typedef struct SLDataSource_ {
  void* pLocator;
  void* pFormat;
} SLDataSource;

typedef struct SLDataSink_ {
  void* pLocator;
  void* pFormat;
} SLDataSink;

// A handle points to a pointer to a constant function table, so a call reads
// (*object)->Realize(object, SL_BOOLEAN_FALSE): the handle is both the way to the table and the
// self argument.
typedef const struct SLObjectItf_* const* SLObjectItf;

typedef struct SLDataLocator_IODevice_ {
  SLuint32 locatorType;
  SLuint32 deviceType;
  SLuint32 deviceID;
  SLObjectItf device;
} SLDataLocator_IODevice;

typedef struct SLDataLocator_OutputMix_ {
  SLuint32 locatorType;
  // Must be a realised output mix when the player is created; the host engine refuses a null or
  // unrealised one.
  SLObjectItf outputMix;
} SLDataLocator_OutputMix;

typedef void (*slObjectCallback)(SLObjectItf caller, const void* pContext, SLuint32 event,
                                 SLresult result, SLuint32 param, void* pInterface);

// Every object. Destroy is the seventh entry.
struct SLObjectItf_ {
  SLresult (*Realize)(SLObjectItf self, SLboolean async);
  SLresult (*Resume)(SLObjectItf self, SLboolean async);
  SLresult (*GetState)(SLObjectItf self, SLuint32* pState);
  // pInterface is the address of the caller's interface handle variable, passed as void* because
  // its type depends on iid. The host engine writes it only on success.
  SLresult (*GetInterface)(SLObjectItf self, const SLInterfaceID iid, void* pInterface);
  SLresult (*RegisterCallback)(SLObjectItf self, slObjectCallback callback, void* pContext);
  void (*AbortAsyncOperation)(SLObjectItf self);
  void (*Destroy)(SLObjectItf self);
};

typedef const struct SLEngineItf_* const* SLEngineItf;
struct SLEngineItf_ {
  // The player and recorder entries have the same signature, so swapping them here without
  // swapping the engine's positional initialiser would still compile and create the wrong kind of
  // object.
  SLresult (*CreateAudioPlayer)(SLEngineItf self, SLObjectItf* pPlayer, SLDataSource* pAudioSrc,
                                SLDataSink* pAudioSnk, SLuint32 numInterfaces,
                                const SLInterfaceID* pInterfaceIds,
                                const SLboolean* pInterfaceRequired);
  SLresult (*CreateAudioRecorder)(SLEngineItf self, SLObjectItf* pRecorder, SLDataSource* pAudioSrc,
                                  SLDataSink* pAudioSnk, SLuint32 numInterfaces,
                                  const SLInterfaceID* pInterfaceIds,
                                  const SLboolean* pInterfaceRequired);
  SLresult (*CreateOutputMix)(SLEngineItf self, SLObjectItf* pMix, SLuint32 numInterfaces,
                              const SLInterfaceID* pInterfaceIds,
                              const SLboolean* pInterfaceRequired);
};

typedef const struct SLRecordItf_* const* SLRecordItf;
struct SLRecordItf_ {
  SLresult (*SetRecordState)(SLRecordItf self, SLuint32 state);
  SLresult (*GetRecordState)(SLRecordItf self, SLuint32* pState);
};

typedef const struct SLPlayItf_* const* SLPlayItf;
struct SLPlayItf_ {
  SLresult (*SetPlayState)(SLPlayItf self, SLuint32 state);
  SLresult (*GetPlayState)(SLPlayItf self, SLuint32* pState);
};

typedef const struct SLVolumeItf_* const* SLVolumeItf;
struct SLVolumeItf_ {
  SLresult (*SetVolumeLevel)(SLVolumeItf self, SLmillibel level);
  SLresult (*GetVolumeLevel)(SLVolumeItf self, SLmillibel* pLevel);
  SLresult (*GetMaxVolumeLevel)(SLVolumeItf self, SLmillibel* pMaxLevel);
};

// Creates the engine object (unrealised). Interfaces beyond the object's own are not offered.
SLresult slCreateEngine(SLObjectItf* pEngine, SLuint32 numOptions,
                        const SLEngineOption* pEngineOptions, SLuint32 numInterfaces,
                        const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PLATFORM_HOST_INCLUDE_SLES_OPENSLES_H_
