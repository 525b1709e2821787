#include "sources/native/src/live_pusher_new/event_texts.h"

#include <map>

namespace engine {
namespace {

// Framework, player and family start tags and the event tags.
const std::map<uint32_t, const char*>& FrameworkTexts() {
  static const std::map<uint32_t, const char*> texts = {
      {0x0, "return succeed"},
      {0x10000000, "framework start tag"},
      {0x10000001, "thread exit"},
      {0x10000002, "dispatch msg failed"},
      {0x10000003, "the msg is synchronize msg"},
      {0x10000004, "the service is already exist"},
      {0x10001000, "muxer start tag"},
      {0x10002000, "decoder start tag"},
      {0x10003000, "video encoder start tag"},
      {0x10003001, "video encoder queue empty warning"},
      {0x10003002, "video encoder queue full warning"},
      {0x10003003, "create video encoder plugin failed"},
      {0x10003004, "there is no match video encoder"},
      {0x10003005, "video encoder do not work"},
      {0x10003006, "video encoder interrupt"},
      {0x10003100, "android api level too low in video encoder"},
      {0x10003101, "the state of video encoder is not correct"},
      {0x10003102, "input error in video encoder"},
      {0x10003103, "there is no available buffer in video encoder, please try again"},
      {0x10003203, "audio encoder init failed"},
      {0x10003204, "the state of audio encoder is not correct"},
      {0x10003205, "audio encoder input error"},
      {0x10003206, "audio encoder interrupt"},
      {0x10003207, "audio encoder do not work"},
      {0x10003208, "there is no match audio encoder"},
      {0x10004000, "video render start tag"},
      {0x10004001, ""},
      {0x10004002, ""},
      {0x10004003, ""},
      {0x10004004, ""},
      {0x10004005, ""},
      {0x10005000, "live pusher capture start tag"},
      {0x10005001, "capture invalid state."},
      {0x10005002, "capture init faled."},
      {0x10005003, "capture camera open failed."},
      {0x10005004, "capture mic open failed."},
      {0x10005005, "capture audio start fail."},
      {0x10005006, "capture video start fail."},
      {0x10005007, "capture screen start fail."},
      {0x10005008, "playout mic open failed."},
      {0x10005009, "playout invalid state."},
      {0x10005500, "capture event start"},
      {0x10005501, "capture open camera suc"},
      {0x10005502, "capture open mic suc"},
      {0x10005503, "capture close camera suc"},
      {0x10006000, "failed to create output file"},
      {0x10006001, " failed to create Audio output context"},
      {0x10006003, "failed to create Video output context"},
      {0x10006004, "failed to parse input packet"},
      {0x10007000, " file have got the eof"},
      {0x10007001, "failed to open the input file"},
      {0x20000000, "player start tag"},
      {0x30000000, "live start tag"},
      {0x40000000, "plenkar start tag"},
      {0xf0010000, "framework event start tag"},
      {0xf0020000, "player event start tag"},
      {0xf0030000, "live event start tag"},
      {0xf0040000, "plenkar event start tag"},
      {0xf0f00000, "reserive start tag"},
  };
  return texts;
}

const std::map<uint32_t, const char*>& LivePusherTexts() {
  static const std::map<uint32_t, const char*> texts = {
      {0x30010000, "live pusher system start tag"},
      {0x30010200, "live pusher native live push tag"},
      {0x30010300, "live pusher service start tag"},
      {0x30010400, "capture service start tag"},
      {0x30010501, "bgm file open failed."},
      {0x30010502, "bgm file load time out."},
      {0x30010900, "rtmp service start tag"},
      {0x30010901, "rtmp service oom."},
      {0x30020000, "live pusher sdk start tag"},
      {0x30020200, "live pusher sdk native live push start tag"},
      {0x30020300, "live pusher start tag"},
      {0x30020301, "live pusher network too poor."},
      {0x30020302, "live pusher bitrate_control fail."},
      {0x30020303, "live pusher low performance."},
      {0x30020900, "live pusher push start tag"},
      {0x30020901, "push invalid state."},
      {0x30020902, "push setup url."},
      {0x30020903, "push connect error."},
      {0x30020904, "push connect stream."},
      {0x30020905, "push invalid url."},
      {0x30020906, "push reconnect fail."},
      {0x30020907, "send data timeout."},
      {0x30020908, "start push timeout"},
      {0x30020a00, "quorp error start."},
      {0x30020a01, "quorp invalid state."},
      {0x30020a02, "quorp connect failed."},
      {0x30020a03, "quorp send data timeout."},
      {0x30020a04, "quorp connect lost."},
      {0x30020a05, "quorp reconnect failed."},
      {0x30020a06, "quorp heartbeat timeout."},
      {0x30020a07, "quorp push timeout."},
      {0x30020a08, "quorp send sps timeout."},
      {0x30020a09, "quorp send aac config timeout."},
      {0x30020a0a, "quorp init illeagl param."},
      {0x30030000, "live pusher network start tag"},
      {0x30030900, "network rtmp start."},
  };
  return texts;
}

}  // namespace

const char* EventText(uint32_t code) {
  const auto& framework = FrameworkTexts();
  auto it = framework.find(code);
  if (it != framework.end()) return it->second;
  const auto& live = LivePusherTexts();
  it = live.find(code);
  if (it != live.end()) return it->second;
  return "unknown system error";
}

}  // namespace engine
