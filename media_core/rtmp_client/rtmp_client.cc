// Client record, message bodies and the URL parser.
#include "media_core/rtmp_client/rtmp_client.h"

#include <ctype.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <new>

#include "media_core/rtmp_client/rtmp_internal.h"

namespace {

constexpr size_t kMaxHostnameLength = 255;

// One URL scheme and the feature bits it stands for. ParseUrl goes from name to bits, SchemeOf
// from bits to name.
struct SchemeName {
  const char* name;
  int32_t protocol;
};
const SchemeName kSchemes[] = {
    {"rtmp", 0},
    {"rtmpt", kRtmpFeatureHttp},
    {"rtmpe", kRtmpFeatureEncrypted},
    {"rtmps", kRtmpFeatureTls},
    {"rtmpte", kRtmpFeatureHttp | kRtmpFeatureEncrypted},
    {"rtmpts", kRtmpFeatureHttp | kRtmpFeatureTls},
    {"rtmfp", kRtmpFeatureMfp},
};

// Compares the whole mask, so any further bit, such as the write bit of publish mode, makes the
// lookup fall back to "rtmp". Call it while the mask holds scheme bits only.
const char* SchemeOf(int32_t protocol) {
  for (const SchemeName& s : kSchemes) {
    if (s.protocol == protocol) return s.name;
  }
  return "rtmp";
}

// The values index kOptionTypeNames, so both lists must keep the same order.
enum OptionType { kOptString, kOptInteger, kOptBoolean, kOptAmf };
const char* const kOptionTypeNames[] = {"string", "integer", "boolean", "AMF"};

// Describes one option. The type decides which of text, number and flag SetOption uses; the others
// stay null or 0.
struct UrlOption {
  const char* name;
  OptionType type;
  std::string RtmpLink::*text;  // kOptString
  int32_t RtmpLink::*number;    // kOptInteger
  int32_t flag;                 // kOptBoolean
  const char* description;
};

// Searched from the top without regard to case, and printed by PrintOptions as the help text.
// "buffer" has no number member because its value goes into the client record and not into the
// link.
const UrlOption kOptions[] = {
    {"socks", kOptString, &RtmpLink::socks_host, nullptr, 0, "Use the specified SOCKS proxy"},
    {"app", kOptString, &RtmpLink::app, nullptr, 0, "Name of target app on server"},
    {"tcUrl", kOptString, &RtmpLink::tc_url, nullptr, 0, "URL to played stream"},
    {"pageUrl", kOptString, &RtmpLink::page_url, nullptr, 0, "URL of played media's web page"},
    {"swfUrl", kOptString, &RtmpLink::swf_url, nullptr, 0, "URL to player SWF file"},
    {"flashver", kOptString, &RtmpLink::flash_ver, nullptr, 0,
     "Flash version string (default LNX 10,0,32,18)"},
    {"conn", kOptAmf, nullptr, nullptr, 0, "Append arbitrary AMF data to Connect message"},
    {"playpath", kOptString, &RtmpLink::playpath, nullptr, 0, "Path to target media on server"},
    {"playlist", kOptBoolean, nullptr, nullptr, kRtmpLfPlaylist,
     "Set playlist before play command"},
    {"live", kOptBoolean, nullptr, nullptr, kRtmpLfLive, "Stream is live, no seeking possible"},
    {"subscribe", kOptString, &RtmpLink::subscribe_path, nullptr, 0, "Stream to subscribe to"},
    {"jtv", kOptString, &RtmpLink::usher_token, nullptr, 0,
     "Usher token to authenticate with before subscribing"},
    {"token", kOptString, &RtmpLink::token, nullptr, 0, "Key for SecureToken response"},
    {"swfVfy", kOptBoolean, nullptr, nullptr, kRtmpLfSwfv, "Perform SWF Verification"},
    {"swfAge", kOptInteger, nullptr, &RtmpLink::swf_age, 0,
     "Number of days to use cached SWF hash"},
    {"start", kOptInteger, nullptr, &RtmpLink::seek_time, 0,
     "Stream start position in milliseconds"},
    {"stop", kOptInteger, nullptr, &RtmpLink::stop_time, 0, "Stream stop position in milliseconds"},
    {"buffer", kOptInteger, nullptr, nullptr, 0, "Buffer time in milliseconds"},
    {"timeout", kOptInteger, nullptr, &RtmpLink::timeout, 0, "Session timeout in seconds"},
    {"pubUser", kOptString, &RtmpLink::pub_user, nullptr, 0, "Publisher username"},
    {"pubPasswd", kOptString, &RtmpLink::pub_passwd, nullptr, 0, "Publisher password"},
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is no hex digit; callers check for it before they combine two
  // digits.
  return -1;
}

// Looks at the text before end, not at the end of s. The length check comes first, or end - n
// would wrap around.
bool EndsWith(const std::string& s, size_t end, const char* suffix) {
  const size_t n = strlen(suffix);
  return end >= n && s.compare(end - n, n, suffix) == 0;
}

bool StartsWith(const std::string& s, const char* prefix) {
  // compare stops at the end of s, so a string shorter than the prefix is simply unequal.
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// The playpath as the server expects it: "mp4:"/"mp3:" prefixes for those containers, no
// ".flv" ending, percent escapes decoded.
std::string ParsePlaypath(const std::string& in) {
  std::string text = in;
  bool slist = false;
  // For a URL such as "?slist=a/b&x=1" the play path is the slist value alone, "a/b".
  if (!in.empty() && in[0] == '?') {
    const size_t s = in.find("slist=");
    if (s != std::string::npos) {
      // Skips the 6 characters of "slist=".
      const size_t start = s + 6;
      const size_t amp = in.find('&', start);
      text = in.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      slist = true;
    }
  }
  // The query is set aside so that the ending is tested on the path itself. An slist value has no
  // query of its own and is taken whole.
  const size_t query = slist ? std::string::npos : text.find('?');
  const size_t end = query == std::string::npos ? text.size() : query;
  const std::string tail = text.substr(end);
  std::string stem = text.substr(0, end);
  if (EndsWith(stem, stem.size(), ".f4v") || EndsWith(stem, stem.size(), ".mp4")) {
    // "dir/clip.mp4?t=1" becomes "mp4:dir/clip?t=1". A path that already has the prefix keeps its
    // ending.
    if (!StartsWith(stem, "mp4:")) stem = "mp4:" + stem.substr(0, stem.size() - 4);
  } else if (EndsWith(stem, stem.size(), ".mp3")) {
    if (!StartsWith(stem, "mp3:")) stem = "mp3:" + stem.substr(0, stem.size() - 4);
  } else if (!slist && EndsWith(stem, stem.size(), ".flv")) {
    stem.resize(stem.size() - 4);
  }
  text = stem + tail;
  std::string out;
  out.reserve(text.size());
  // Decodes in one pass, so "%2520" gives "%20" and not a space. A percent sign without two hex
  // digits after it stays as it is.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// What ParseUrl finds in the URL text, before any option is applied.
struct ParsedUrl {
  int32_t protocol = 0;
  std::string scheme;
  std::string host;
  // 0 means that the URL names no port; RTMP_SetClientUrl then picks the default.
  uint32_t port = 0;
  bool has_app = false;
  std::string app;
  std::string playpath;
  size_t app_end = 0;  // offset in the URL text just after the app
};

// `problem` (may be null) receives the error line of a refused URL.
bool ParseUrl(const std::string& url, ParsedUrl* out, std::string* problem = nullptr) {
  // Logs a fixed line and never the URL, which may hold a stream key.
  auto fail = [problem](const char* line) {
    RTMP_Log(kRtmpLogError, "%s", line);
    if (problem != nullptr) *problem = line;
    return false;
  };
  // Control characters would reach the server inside the app or the stream name (a Java NUL
  // arrives as its modified UTF-8 form C0 80).
  for (size_t i = 0; i < url.size(); ++i) {
    // The cast matters where char is signed: bytes of UTF-8 text would be negative there and count
    // as control characters.
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7f || (c == 0xc0 && i + 1 < url.size() && url[i + 1] == '\x80')) {
      return fail("RTMP URL: control character in URL!");
    }
  }
  const size_t sep = url.find("://");
  if (sep == std::string::npos) {
    return fail("RTMP URL: No :// in url!");
  }
  out->scheme = url.substr(0, sep);
  out->protocol = 0;
  bool known = false;
  for (const SchemeName& s : kSchemes) {
    // The length test makes this a full match; without it a shorter scheme could match the start
    // of a longer name.
    if (strlen(s.name) == sep && strncasecmp(url.c_str(), s.name, sep) == 0) {
      out->protocol = s.protocol;
      known = true;
      break;
    }
  }
  // An unknown scheme is no refusal: parsing goes on as plain rtmp. The problem text is set all
  // the same, so RTMP_UrlProblem reports what RTMP_SetClientUrl accepts with a warning.
  if (!known) {
    RTMP_Log(kRtmpLogWarning, "Unknown protocol!\n");
    if (problem != nullptr) *problem = "Unknown protocol!";
    out->scheme = "rtmp";
  }
  RTMP_Log(kRtmpLogDebug, "Parsed protocol: %d", out->protocol);

  size_t pos = sep + 3;
  // User and password in the authority would go into tcUrl, the connect command and every
  // log line that shows the URL; they are refused, and the URL is not logged.
  const size_t authority_end = url.find('/', pos);
  const size_t at = url.find('@', pos);
  if (at != std::string::npos && (authority_end == std::string::npos || at < authority_end)) {
    return fail("RTMP URL: credentials in the URL are not supported!");
  }
  size_t host_begin = pos;
  size_t host_end;
  if (pos < url.size() && url[pos] == '[') {
    // IPv6 literal: the colons belong to the address.
    const size_t close = url.find(']', pos);
    if (close == std::string::npos) {
      return fail("No hostname in URL!");
    }
    // The host is stored without its brackets; RTMP_SetClientUrl puts them back when it builds a
    // tcUrl.
    host_begin = pos + 1;
    host_end = close;
    pos = close + 1;
  } else {
    const size_t colon = url.find(':', pos);
    const size_t slash = url.find('/', pos);
    host_end = (colon != std::string::npos && (slash == std::string::npos || colon < slash))
                   ? colon
                   : (slash == std::string::npos ? url.size() : slash);
    pos = host_end;
  }
  if (host_end <= host_begin) {
    return fail("No hostname in URL!");
  }
  if (host_end - host_begin > kMaxHostnameLength) {
    RTMP_Log(kRtmpLogError, "Hostname exceeds 255 characters!");
  } else {
    out->host = url.substr(host_begin, host_end - host_begin);
  }
  if (pos < url.size() && url[pos] == ':') {
    ++pos;
    const size_t slash = url.find('/', pos);
    const std::string digits =
        url.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // Only a plain decimal number from 1 to 65535: anything else would publish to a port the
    // user never named.
    unsigned long port = 0;
    const bool numeric = !digits.empty() && digits.size() <= 5 &&
                         digits.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) port = strtoul(digits.c_str(), nullptr, 10);
    if (!numeric || port == 0 || port > 65535) {
      return fail("Invalid port number!");
    }
    out->port = static_cast<uint32_t>(port);
    pos = slash == std::string::npos ? url.size() : slash;
  }
  // A URL without a path is still accepted. has_app stays false, and the app and play path can
  // come from the options.
  if (pos >= url.size() || url[pos] != '/') {
    RTMP_Log(kRtmpLogWarning, "No application or playpath in URL!");
    return true;
  }
  const size_t app_begin = pos + 1;
  const std::string rest = url.substr(app_begin);
  size_t app_len;
  const size_t question = rest.find('?');
  // With an slist query the app is everything before the question mark.
  if (question != std::string::npos && rest.find("slist=") != std::string::npos) {
    app_len = question;
  } else if (StartsWith(rest, "ondemand/")) {
    // 8 is the length of "ondemand"; the rest, slashes included, is the play path.
    app_len = 8;
  } else {
    // The app ends at the last of the first three slashes. "live/key" gives the app "live",
    // "live/inst/key" gives "live/inst", and "a/b/c/key" gives "a/b/c". Without a slash the whole
    // rest is the app and there is no play path.
    const size_t s1 = rest.find('/');
    const size_t s2 = s1 == std::string::npos ? s1 : rest.find('/', s1 + 1);
    const size_t s3 = s2 == std::string::npos ? s2 : rest.find('/', s2 + 1);
    app_len = s3 != std::string::npos   ? s3
              : s2 != std::string::npos ? s2
              : s1 != std::string::npos ? s1
                                        : rest.size();
  }
  out->has_app = true;
  out->app = rest.substr(0, app_len);
  // Lets RTMP_SetClientUrl cut the tcUrl out of the URL exactly as the user typed it.
  out->app_end = app_begin + app_len;
  // An app may carry a query with an authentication token: that part is never logged.
  const size_t app_query = out->app.find('?');
  RTMP_Log(kRtmpLogDebug, "Parsed app     : %.*s%s",
           static_cast<int>(app_query == std::string::npos ? out->app.size() : app_query),
           out->app.c_str(), app_query == std::string::npos ? "" : "?****");
  if (app_len < rest.size()) {
    // A separating slash is dropped, but a question mark stays, because ParsePlaypath needs it to
    // recognise an slist.
    const size_t play_begin = rest[app_len] == '/' ? app_len + 1 : app_len;
    out->playpath = ParsePlaypath(rest.substr(play_begin));
  }
  return true;
}

// Stores the text in the link and returns a pointer and length into the stored string. The
// container must not move its strings as it grows: a short string may hold its characters inside
// the object, and earlier results would then point to freed memory.
AmfText KeepText(RtmpLink* link, std::string text) {
  link->extra_arg_texts.push_back(std::move(text));
  const std::string& kept = link->extra_arg_texts.back();
  return AmfText{kept.data(), static_cast<int32_t>(kept.size())};
}

// Adds to the innermost open object, or to the top-level arguments when none is open.
void AddToCurrent(RtmpLink* link, std::vector<AmfProperty>* open, const AmfProperty& prop) {
  AMF_AddProp(open->empty() ? &link->extra_args : &open->back().object, prop);
}

// "conn" values: B:0|1, N:number, S:text, O:1 opens and O:0 closes an object, Z: null; inside
// an object a property is N<type>:name:value.
bool ParseAmfArg(RtmpLink* link, std::vector<AmfProperty>* open, const std::string& value) {
  AmfProperty prop;
  char type;
  std::string arg;
  // The named form has the type second: "NN:fps:30" is the number 30 with the name "fps". A colon
  // in second place means the plain form, as in "N:30".
  if (value.size() >= 3 && value[0] == 'N' && value[1] != ':' && value[2] == ':') {
    const size_t colon = value.find(':', 3);
    if (colon == std::string::npos) return false;
    // Cut at the first colon after the type, so a value may contain colons but a name can't.
    prop.name = KeepText(link, value.substr(3, colon - 3));
    type = value[1];
    arg = value.substr(colon + 1);
  } else if (value.size() >= 2 && value[1] == ':') {
    type = value[0];
    arg = value.substr(2);
  } else {
    return false;
  }
  switch (type) {
    case 'B':
      prop.type = kAmfBoolean;
      // Goes by the number, so "1" is true, while "true" converts to 0 and is false.
      prop.number = atoi(arg.c_str()) != 0 ? 1 : 0;
      break;
    case 'N':
      prop.type = kAmfNumber;
      prop.number = strtod(arg.c_str(), nullptr);
      break;
    case 'S':
      prop.type = kAmfString;
      prop.text = KeepText(link, arg);
      break;
    case 'Z':
      prop.type = kAmfNull;
      break;
    case 'O':
      if (arg == "1") {
        prop.type = kAmfObject;
        // The object waits on the stack and joins its parent when it is closed. extra_args_depth
        // goes up and down with the stack.
        open->push_back(std::move(prop));
        ++link->extra_args_depth;
        return true;
      }
      if (arg == "0" && !open->empty()) {
        // Has to leave the stack before it is added; otherwise AddToCurrent would put the object
        // into itself and not into its parent.
        AmfProperty done = std::move(open->back());
        open->pop_back();
        --link->extra_args_depth;
        AddToCurrent(link, open, done);
        return true;
      }
      return false;
    default:
      return false;
  }
  AddToCurrent(link, open, prop);
  return true;
}

void PrintOptions() {
  RTMP_Log(kRtmpLogError, "Valid RTMP options are:\n");
  for (const UrlOption& o : kOptions) {
    // The type value picks the name from kOptionTypeNames.
    RTMP_Log(kRtmpLogError, "%10s %-7s  %s\n", o.name, kOptionTypeNames[o.type], o.description);
  }
}

// Applies one option to the client. open holds the AMF objects begun by earlier "conn" options, so
// it must be the same list for the whole option text.
bool SetOption(RtmpClient* r, const std::string& key, const std::string& value,
               std::vector<AmfProperty>* open) {
  for (const UrlOption& o : kOptions) {
    if (strcasecmp(key.c_str(), o.name) != 0) continue;
    RtmpLink* link = &r->link;
    switch (o.type) {
      case kOptString:
        link->*(o.text) = value;
        return true;
      case kOptInteger: {
        // Base 0 accepts other notations: "0x10" is 16 and "010" is 8. Text that is no number
        // gives 0.
        const int32_t number = static_cast<int32_t>(strtol(value.c_str(), nullptr, 0));
        if (o.number != nullptr) {
          link->*(o.number) = number;
        } else {
          r->buffer_ms = number;  // "buffer"
        }
        return true;
      }
      case kOptBoolean: {
        const char* v = value.c_str();
        // Any other value clears the flag, and so does a bare "live" without "=", since its value
        // is empty.
        const bool on = strcmp(v, "1") == 0 || strcasecmp(v, "on") == 0 ||
                        strcasecmp(v, "yes") == 0 || strcasecmp(v, "true") == 0;
        if (on) {
          link->flags |= o.flag;
        } else {
          link->flags &= ~o.flag;
        }
        return true;
      }
      case kOptAmf:
        if (!ParseAmfArg(link, open, value)) {
          RTMP_Log(kRtmpLogError, "Invalid AMF parameter for option %s", o.name);
          return false;
        }
        return true;
    }
  }
  RTMP_Log(kRtmpLogError, "Unknown option %s", key.c_str());
  PrintOptions();
  return false;
}

// Options: "key=value" separated by spaces; in values "\XX" stands for the byte 0xXX.
bool ParseOptions(RtmpClient* r, const std::string& text) {
  // The stack of "conn" objects still open. It lasts for this one list of options.
  std::vector<AmfProperty> open;
  size_t pos = 0;
  bool ok = true;
  while (ok && pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) break;
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    // Tokens are split at spaces before escapes are decoded, so a space inside a value has to be
    // written as "\20".
    const std::string token = text.substr(pos, end - pos);
    pos = end;
    const size_t eq = token.find('=');
    // Only the first "=" separates, so a value may contain more of them. Without one, find gives
    // npos and the whole token is the key.
    const std::string key = token.substr(0, eq);
    std::string value;
    if (eq != std::string::npos) {
      const std::string raw = token.substr(eq + 1);
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
          value.push_back(raw[i]);
          continue;
        }
        // Both digits must be present. An escape cut short refuses the list instead of passing the
        // backslash on.
        if (i + 2 >= raw.size()) {
          RTMP_Log(kRtmpLogError, "Invalid escape in option %s", key.c_str());
          return false;
        }
        const int hi = HexValue(raw[i + 1]);
        const int lo = HexValue(raw[i + 2]);
        if (hi < 0 || lo < 0) {
          RTMP_Log(kRtmpLogError, "Invalid escape in option %s", key.c_str());
          return false;
        }
        // "\20" gives 2 * 16 + 0 = 32, a space.
        value.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      }
    }
    ok = SetOption(r, key, value, &open);
  }
  // Objects left open by the options are closed at the end of the list.
  while (!open.empty()) {
    // Goes from the innermost object outwards, so each is added to its parent before the parent
    // itself is closed.
    AmfProperty done = std::move(open.back());
    open.pop_back();
    --r->link.extra_args_depth;
    AddToCurrent(&r->link, &open, done);
  }
  return ok;
}

}  // namespace

// The working defaults, such as chunk sizes and timeout, come from RTMP_ResetClient, which has to
// run before the client is used.
RtmpClient* RTMP_NewClient() { return new RtmpClient(); }

// Frees the message bodies first, since each is a raw allocation that the vector would not
// release. Swapping with an empty vector also gives back the capacity, which clear() would keep.
void RtmpFreeChannels(RtmpClient* r) {
  for (RtmpMessage& m : r->in_channels) RTMP_FreeMessageBody(&m);
  std::vector<RtmpMessage>().swap(r->in_channels);
  std::vector<RtmpOutChannel>().swap(r->out_channels);
  std::vector<char>().swap(r->write_buffer);
  std::vector<uint32_t>().swap(r->in_timestamps);
  std::vector<uint8_t>().swap(r->in_extended);
  r->in_pending_bytes = 0;
}

// Brings the record back to its defaults at the same address, so pointers to it stay valid. The
// socket and the message bodies go first, because rebuilding the record would lose track of them.
// URL, options and publish mode are lost, so set them afterwards.
void RTMP_ResetClient(RtmpClient* r) {
  if (r->sb.socket >= 0) close(r->sb.socket);
  RtmpFreeChannels(r);
  r->~RtmpClient();
  new (r) RtmpClient();
  // A negative value means no socket. With 0, the next reset or free would close descriptor 0.
  r->sb.socket = -1;
  r->in_chunk_size = kRtmpDefaultChunkSize;
  r->out_chunk_size = kRtmpDefaultChunkSize;
  r->buffer_ms = 30000;
  r->server_bw = 2500000;
  r->client_bw = 2500000;
  r->client_bw_limit_type = 2;
  r->audio_codecs = 3191.0;
  r->video_codecs = 252.0;
  // This and the values above hold until an option such as "timeout", "swfAge" or "buffer"
  // replaces them, which is why the reset must come before RTMP_SetClientUrl.
  r->link.timeout = 30;
  r->link.swf_age = 30;
  RtmpResetSendStats();
}

// Closes a socket that is still set and frees the bodies before the record itself. Null is
// accepted.
void RTMP_Free(RtmpClient* r) {
  if (r == nullptr) return;
  if (r->sb.socket >= 0) close(r->sb.socket);
  RtmpFreeChannels(r);
  delete r;
}

// Checks a URL without a client and returns the error line, or an empty string when there is none.
// Options after the first space are not checked.
std::string RTMP_UrlProblem(const char* url) {
  if (url == nullptr) return "No URL!";
  const std::string text(url);
  ParsedUrl parsed;
  std::string problem;
  ParseUrl(text.substr(0, text.find(' ')), &parsed, &problem);
  return problem;
}

// Fills the link in a fixed order: URL, options, default port, tcUrl, proxy. Each step relies on
// the ones before it. When an option is refused, the fields taken from the URL are already stored.
bool RTMP_SetClientUrl(RtmpClient* r, const char* url) {
  if (r == nullptr || url == nullptr) return false;
  const std::string text(url);
  const size_t space = text.find(' ');
  const std::string base = text.substr(0, space);
  ParsedUrl parsed;
  if (!ParseUrl(base, &parsed)) return false;
  RtmpLink* link = &r->link;
  // Replaces the whole mask, so a write bit set earlier by RTMP_SetPublishMode is lost.
  link->protocol = parsed.protocol;
  link->hostname = parsed.host;
  link->port = static_cast<uint16_t>(parsed.port);
  link->app = parsed.app;
  link->parsed_playpath = parsed.playpath;
  // The "playpath" option may replace this one; parsed_playpath keeps what the URL said.
  link->playpath = parsed.playpath;
  if (space != std::string::npos && !ParseOptions(r, text.substr(space + 1))) return false;

  // The default port comes first so that a tcUrl built below names the real port.
  if (link->port == 0) {
    // TLS is tested first, because rtmpts has both the TLS and the HTTP bit and belongs on 443.
    if (link->protocol & kRtmpFeatureTls) {
      link->port = 443;
    } else if (link->protocol & kRtmpFeatureHttp) {
      link->port = 80;
    } else {
      link->port = 1935;
    }
  }
  // A tcUrl given as an option wins over both forms below.
  if (link->tc_url.empty()) {
    if (parsed.has_app && link->app == parsed.app) {
      link->tc_url = base.substr(0, parsed.app_end);
    } else {
      // An IPv6 literal keeps its brackets, or its colons would read as the port's.
      const bool v6 = link->hostname.find(':') != std::string::npos;
      link->tc_url = std::string(SchemeOf(link->protocol)) + "://" + (v6 ? "[" : "") +
                     link->hostname + (v6 ? "]" : "") + ":" + std::to_string(link->port) + "/" +
                     link->app;
      link->flags |= kRtmpLfTcUrlAllocated;
    }
  }
  if (!link->socks_host.empty()) {
    const size_t colon = link->socks_host.find(':');
    // "proxy:9050" gives port 9050 and host "proxy"; without a colon the port stays 1080. The port
    // is read before resize cuts it off.
    link->socks_port = 1080;
    if (colon != std::string::npos) {
      link->socks_port = static_cast<uint16_t>(atoi(link->socks_host.c_str() + colon + 1));
      link->socks_host.resize(colon);
    }
    RTMP_Log(kRtmpLogDebug, "Connecting via SOCKS proxy: %s:%d", link->socks_host.c_str(),
             link->socks_port);
  }
  return true;
}

// Call it after RTMP_SetClientUrl, which overwrites the protocol mask.
void RTMP_SetPublishMode(RtmpClient* r) { r->link.protocol |= kRtmpFeatureWrite; }

// Clears the header fields and read state but leaves body alone, so a message that owns a body
// still has to go through RTMP_FreeMessageBody.
void RTMP_ResetMessage(RtmpMessage* msg) {
  msg->header_type = 0;
  msg->message_type = 0;
  msg->has_abs_timestamp = 0;
  msg->chunk_stream_id = 0;
  msg->timestamp = 0;
  msg->message_stream_id = 0;
  msg->body_size = 0;
  msg->bytes_read = 0;
  msg->chunk = nullptr;
}

// Reserves kRtmpMaxHeaderSize bytes in front of the body, so a chunk header can be placed directly
// before the data. An earlier body is not freed here, and body_size is left to the caller.
bool RTMP_AllocMessageBody(RtmpMessage* msg, uint32_t size) {
  // Keeps the size with the header room within a positive 32-bit integer, so the sum below can't
  // wrap to a small allocation.
  if (size > 0x7fffffffu - kRtmpMaxHeaderSize) return false;
  char* mem = static_cast<char*>(calloc(1, size + kRtmpMaxHeaderSize));
  if (mem == nullptr) return false;
  msg->body = mem + kRtmpMaxHeaderSize;
  msg->bytes_read = 0;
  return true;
}

void RTMP_FreeMessageBody(RtmpMessage* msg) {
  // The allocation starts before the body, so the pointer has to go back by the same amount.
  // Setting body to null afterwards lets a second call do nothing.
  if (msg->body != nullptr) free(msg->body - kRtmpMaxHeaderSize);
  msg->body = nullptr;
}

std::string RTMP_MaskUrl(const char* url) {
  if (url == nullptr) return std::string();
  std::string s(url);
  const size_t space = s.find(' ');
  const bool has_options = space != std::string::npos;
  // Options may carry passwords and tokens, so all of them are cut here and replaced by one mask
  // at the end.
  if (has_options) s.resize(space);
  std::string out;
  const size_t sep = s.find("://");
  if (sep != std::string::npos) {
    // User and password never show.
    const size_t authority_end = s.find_first_of("/?", sep + 3);
    // Searches backwards for the last @ of the authority, so a password that contains an @ is
    // hidden completely.
    const size_t at = s.rfind('@', authority_end == std::string::npos ? s.size() : authority_end);
    if (at != std::string::npos && at > sep) s.replace(sep + 3, at - (sep + 3), "****");
  }
  if (sep == std::string::npos) {
    // Without "://" there is no telling which part is secret, so nothing is shown.
    out = "****";
  } else {
    const size_t query = s.find('?', sep + 3);
    const size_t slash = s.find('/', sep + 3);
    // There is no path, or the query starts before the first slash, so the cut is at the question
    // mark.
    if (slash == std::string::npos || (query != std::string::npos && query < slash)) {
      out = query == std::string::npos ? s : s.substr(0, query) + "?****";
    } else {
      const size_t seg_end = s.find_first_of("/?", slash + 1);
      // The separator itself is kept, which shows whether a further path or a query was hidden.
      out = seg_end == std::string::npos ? s : s.substr(0, seg_end) + s[seg_end] + "****";
    }
  }
  if (has_options) out += " ****";
  return out;
}
