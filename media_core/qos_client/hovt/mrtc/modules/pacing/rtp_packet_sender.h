// What an RTP sender holds of the pacer: it announces each packet (identity and size; the bytes
// stay in its history) and reads how much waits in the pacer.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_RTP_PACKET_SENDER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_RTP_PACKET_SENDER_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {

class RtpPacketSender {
 public:
  // Pacer priorities: lower values leave first.
  enum Priority { kHighPriority = 0, kNormalPriority = 2, kLowPriority = 3 };
  // Frame types of the class insert.
  enum FrameType {
    kEmptyFrame = 0,
    kAudioFrameSpeech = 1,
    kAudioFrameCN = 2,
    kVideoFrameKey = 3,
    kVideoFrameDelta = 4,
  };

  // The camera queue's head and the last clean, read under one lock so that they agree.
  struct OldestVideo {
    int64_t age_ms = 0;              // as VideoBufferToMs
    bool key_frame = false;          // the oldest queued camera packet belongs to a key frame
    int64_t last_clean_time_ms = 0;  // as LastCleanTimeMs
  };

  virtual ~RtpPacketSender() = default;

  // The single-queue form (the legacy queue).
  virtual void InsertPacket(Priority priority, uint32_t ssrc, uint16_t sequence_number,
                            int64_t capture_time_ms, size_t bytes, bool retransmission) = 0;
  // The class-queue form: audio, video and screen, each with its retransmission queue.
  virtual void InsertPacket(Priority priority, uint32_t ssrc, uint16_t sequence_number,
                            int64_t capture_time_ms, size_t bytes, bool retransmission,
                            int frame_type, bool is_screen) = 0;
  // Empties every video and screen queue at the next step (audio stays).
  virtual void CleanPacedAllVideoBuffer() = 0;
  // Queued bytes as milliseconds at the maximum bandwidth (0 without one or outside BBR mode).
  virtual int64_t RetransBytesToMs() = 0;
  virtual int64_t ScreenRetransBytesToMs() = 0;
  virtual int64_t AudioBytesToMs() = 0;
  // Age of the oldest queued packet, at least 1 when one waits.
  virtual int64_t AudioBufferToMs() = 0;
  virtual int64_t VideoBytesToMs() = 0;
  virtual int64_t VideoBufferToMs() = 0;
  virtual OldestVideo OldestQueuedVideo() = 0;
  virtual int64_t ScreenByteToMs() = 0;
  virtual void LastCleanTimeMs(int64_t* last_clean_time_ms) = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_RTP_PACKET_SENDER_H_
