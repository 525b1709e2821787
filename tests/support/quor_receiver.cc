/*
 * Runs the fake media server as a child process whose output, logs and capture go to a temporary
 * directory, and turns those files into data a test can check. Starting waits for the server's
 * port, which the capture readers then use to tell the two directions apart. They read the capture
 * afresh on each call, either byte by byte here or through tshark. The free functions at the end
 * work on datagrams or log text the caller already has, and need no running server.
 */
#include "tests/support/quor_receiver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "gtest/gtest.h"

namespace qx {
namespace test {

namespace {

// The rows of fields tshark prints for the client's datagrams in `capture` (those to `port`,
// read as `protocol`) that pass `filter`, each split at white space.
std::vector<std::vector<std::string>> TsharkRows(const std::string& capture, int port,
                                                 const std::string& protocol,
                                                 const std::string& filter,
                                                 const std::vector<std::string>& fields) {
  // The port filter is joined to `filter` by a bare "&&", so a filter with "||" in it must bring
  // its own parentheses. The "-d" rule makes tshark read the port as `protocol` instead of
  // guessing.
  const std::string text = std::to_string(port);
  std::vector<std::string> argv = {"tshark", "-n",
                                   "-r",     capture,
                                   "-d",     "udp.port==" + text + "," + protocol,
                                   "-Y",     "udp.dstport==" + text + " && " + filter,
                                   "-T",     "fields",
                                   "-E",     "occurrence=f"};
  for (const std::string& field : fields) {
    argv.push_back("-e");
    argv.push_back(field);
  }
  const CommandResult r = RunCommand(argv);
  EXPECT_TRUE(Succeeded(r)) << r.err;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string word; words >> word;) row.push_back(word);
    // A packet that lacks one of the fields gives a shorter row and is dropped, so callers can
    // index a row by field position without checking its size.
    if (row.size() == fields.size()) rows.push_back(row);
  }
  return rows;
}

// RTCP shares the port; its packet types read as RTP payload types 72..76 with the marker, so
// only the media payload types count.
constexpr char kMediaRtp[] = "rtp && rtp.p_type >= 96 && rtp.p_type <= 127";

}  // namespace

std::unique_ptr<QuorReceiver> QuorReceiver::Start(const std::vector<std::string>& extra,
                                                  const std::string& decoded_fifo) {
  std::unique_ptr<QuorReceiver> receiver(new QuorReceiver());
  const TempDir& dir = receiver->dir_;
  std::vector<std::string> argv = {"python3",
                                   QX_FAKE_MEDIA_SERVER_PY,
                                   "--stream-mode",
                                   "0",
                                   "--gst-video",
                                   "H264",
                                   decoded_fifo.empty() ? "--gst-out" : "--gst-decoded",
                                   decoded_fifo.empty() ? dir.File("video.h264") : decoded_fifo,
                                   "--audio-out",
                                   dir.File("audio.aac"),
                                   "--capture",
                                   dir.File("capture.pcap"),
                                   "--gst-log",
                                   dir.File("gst.log"),
                                   "--run-seconds",
                                   "240"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The server's output goes to files because the port line, Output() and the failure messages are
  // read back from there.
  SpawnOptions options;
  options.stdout_path = dir.File("server.out");
  options.stderr_path = dir.File("server.err");
  std::string error;
  receiver->server_ = ChildProcess::Spawn(argv, options, &error);
  if (!receiver->server_) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  // Port 0 means no port line came within 30 s. Returning null then destroys `receiver`, whose
  // destructor stops the server, so stderr is read before that, while the directory still exists.
  receiver->port_ = WaitForPortLine(dir.File("server.out"), receiver->server_.get(), 30000);
  if (receiver->port_ == 0) {
    ADD_FAILURE() << ReadFile(dir.File("server.err")).value_or("");
    return nullptr;
  }
  return receiver;
}

// The body runs before the members go, so the server's output can still be read for the malformed
// check when a test never called Stop() itself.
QuorReceiver::~QuorReceiver() { Stop(); }

std::string QuorReceiver::Url(const std::string& stream, const std::string& address) const {
  // The private parameters follow the "@" of the query.
  return "quor://" + address + "/live/" + stream + "?token=test@sfu_ip=" + address +
         "&sfu_port=" + std::to_string(port_);
}

std::vector<QuorReceiver::Datagram> QuorReceiver::ClientDatagrams() const {
  return CapturedDatagrams(true);
}

std::vector<QuorReceiver::Datagram> QuorReceiver::ServerDatagrams() const {
  return CapturedDatagrams(false);
}

std::vector<QuorReceiver::Datagram> QuorReceiver::CapturedDatagrams(bool from_client) const {
  std::vector<Datagram> out;
  const std::string data = ReadFile(capture_path()).value_or("");
  // Copies the bytes because a record can start at an unaligned offset; the caller makes sure that
  // four bytes are there.
  auto u32 = [&data](size_t i) {
    uint32_t v;
    std::memcpy(&v, data.data() + i, 4);
    return v;
  };
  // The server writes a classic pcap file of raw IPv4 (20 bytes) and UDP (8 bytes) headers in
  // this machine's byte order.
  for (size_t at = 24; at + 16 <= data.size();) {
    // A record header is 16 bytes: seconds, microseconds, captured length and original length, the
    // last of which is not needed. The first record follows the 24-byte file header.
    const uint32_t sec = u32(at), usec = u32(at + 4), len = u32(at + 8);
    at += 16;
    // A record cut short at the end of the file ends the reading, and what came before it is kept.
    // Under 28 bytes there is no room for the IP and UDP headers.
    if (at + len > data.size() || len < 28) break;
    // Ports are in network byte order, unlike the record header: bytes 0x13 0x88 are 5000. The
    // casts keep a char above 0x7f from turning negative.
    const int src_port =
        (static_cast<uint8_t>(data[at + 20]) << 8) | static_cast<uint8_t>(data[at + 21]);
    const int dst_port =
        (static_cast<uint8_t>(data[at + 22]) << 8) | static_cast<uint8_t>(data[at + 23]);
    if (from_client ? dst_port == port_ : src_port == port_)
      out.push_back({int64_t{sec} * 1000000 + usec, data.substr(at + 28, len - 28)});
    at += len;
  }
  return out;
}

void QuorReceiver::Stop() {
  if (server_ && server_->Running()) server_->Stop(SIGTERM, std::chrono::seconds(10));
  // The server is strict about what it receives: a malformed packet fails the test, once.
  if (server_ && !malformed_checked_) {
    // Set so that the destructor's Stop() does not report the same lines again after a test's own.
    // The check needs no running server, so it is also made after Kill().
    malformed_checked_ = true;
    ExpectNoMalformedPackets(Output());
  }
}

void ExpectNoMalformedPackets(const std::string& server_output) {
  std::istringstream lines(server_output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("MALFORMED ", 0) == 0) ADD_FAILURE() << "fake media server: " << line;
  }
}

void QuorReceiver::Kill() {
  if (server_ && server_->Running()) server_->Stop(SIGKILL);
}

bool QuorReceiver::Running() { return server_ && server_->Running(); }

std::string QuorReceiver::Output() const { return ReadFile(dir_.File("server.out")).value_or(""); }

std::string QuorReceiver::gst_log() const {
  return ReadFile(dir_.File("gst.log")).value_or("") +
         ReadFile(dir_.File("gst.log.audio")).value_or("");
}

std::map<uint32_t, std::pair<int64_t, int64_t>> QuorReceiver::RtpPerSsrc() const {
  std::map<uint32_t, std::pair<int64_t, int64_t>> out;
  for (const auto& row :
       TsharkRows(capture_path(), port_, "rtp", kMediaRtp, {"rtp.ssrc", "udp.length"})) {
    // Base 0 lets stoul take the SSRC in the 0x form as well as in decimal.
    auto& entry = out[static_cast<uint32_t>(std::stoul(row[0], nullptr, 0))];
    ++entry.first;
    // udp.length counts the 8-byte UDP header, so 1208 adds 1200 bytes of RTP, its header
    // included.
    entry.second += std::stoll(row[1]) - 8;
  }
  return out;
}

std::vector<QuorReceiver::SenderReport> QuorReceiver::SenderReports() const {
  std::vector<SenderReport> out;
  for (const auto& row :
       TsharkRows(capture_path(), port_, "rtcp", "rtcp.pt == 200",
                  {"frame.time_epoch", "rtcp.senderssrc", "rtcp.timestamp.ntp.msw",
                   "rtcp.timestamp.ntp.lsw", "rtcp.timestamp.rtp"})) {
    // The low NTP word is a fraction of 2^32: 2147483648 is half a second. The sum stays on the
    // NTP epoch of 1900 while the arrival counts from 1970, 2208988800 s apart.
    out.push_back({std::stod(row[0]), static_cast<uint32_t>(std::stoul(row[1], nullptr, 0)),
                   std::stod(row[2]) + std::stod(row[3]) / 4294967296.0,
                   static_cast<uint32_t>(std::stoul(row[4]))});
  }
  return out;
}

std::vector<QuorReceiver::RtpTime> QuorReceiver::RtpTimes() const {
  std::vector<RtpTime> out;
  for (const auto& row :
       TsharkRows(capture_path(), port_, "rtp", kMediaRtp,
                  {"frame.time_epoch", "rtp.ssrc", "rtp.p_type", "rtp.timestamp"})) {
    out.push_back({std::stod(row[0]), static_cast<uint32_t>(std::stoul(row[1], nullptr, 0)),
                   std::stoi(row[2]), static_cast<uint32_t>(std::stoul(row[3]))});
  }
  return out;
}

namespace {

// Whether an H.264 RTP packet (RFC 6184) carries an IDR slice: a single NAL unit, one inside an
// aggregation packet, or the first fragment of one.
bool HoldsIdrSlice(const uint8_t* p, size_t size) {
  // The payload starts after the fixed header and 4 bytes per CSRC: a first byte of 0x82 puts it
  // at 20.
  size_t at = 12 + 4 * (p[0] & 0x0f);
  if ((p[0] & 0x10) != 0) {
    if (at + 4 > size) return false;
    // The extension's own header is 4 bytes, and its last two count the 32-bit words that follow,
    // so a count of 1 skips 8 bytes.
    at += 4 + 4 * ((p[at + 2] << 8) | p[at + 3]);
  }
  if (at >= size) return false;
  const int type = p[at] & 0x1f;
  if (type == 5) return true;
  // In a fragment (FU-A) the second byte holds the start bit and the real NAL type: 0x7c 0x85 is
  // the first fragment of an IDR slice. Later fragments lack the start bit and give false.
  if (type == 28) return at + 1 < size && (p[at + 1] & 0x80) != 0 && (p[at + 1] & 0x1f) == 5;
  if (type != 24) return false;
  // Each unit of an aggregation packet (STAP-A) follows a 2-byte length, so its NAL type is in the
  // third byte, which the loop condition keeps inside the packet.
  for (size_t unit = at + 1; unit + 2 < size;) {
    const size_t length = (p[unit] << 8) | p[unit + 1];
    if ((p[unit + 2] & 0x1f) == 5) return true;
    unit += 2 + length;
  }
  return false;
}

}  // namespace

std::map<uint32_t, FrameArrival> FrameArrivals(const std::vector<QuorReceiver::Datagram>& datagrams,
                                               int payload_type, const std::string& marker) {
  std::map<uint32_t, FrameArrival> frames;
  for (const QuorReceiver::Datagram& d : datagrams) {
    if (d.bytes.size() < 12) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(d.bytes.data());
    // The top bit is the RTP marker: 0xe0 is payload type 96 with it set. RTCP on the same port
    // falls out here as well, since a sender report's 200 reads as 72.
    if ((p[1] & 0x7f) != payload_type) continue;
    const uint32_t ts = (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (p[6] << 8) | p[7];
    // Packets of one frame share the timestamp, so they meet in one entry, whatever order they
    // came in. The map sorts by plain number, so frames after a timestamp wrap come first.
    FrameArrival& frame = frames[ts];
    frame.complete_us = std::max(frame.complete_us, d.time_us);
    if (HoldsIdrSlice(p, d.bytes.size())) frame.key = true;
    const size_t mark = d.bytes.find(marker);
    // The marker and its 16 digits must lie in one packet; otherwise the capture time stays as it
    // was, -1 if no packet gave one.
    if (mark != std::string::npos && mark + marker.size() + 16 <= d.bytes.size())
      frame.capture_us = std::atoll(d.bytes.substr(mark + marker.size(), 16).c_str());
  }
  return frames;
}

std::map<uint32_t, std::pair<int64_t, int64_t>> NetsdkStatsPerSsrc(const std::string& log) {
  std::map<uint32_t, std::pair<int64_t, int64_t>> out;
  // "[^}]*" keeps a match inside one braced entry, so an SSRC is not paired with the counts of the
  // next track.
  const std::regex entry(R"(\{pub=[^}]* ssrc=(\d+) txRtp\[pkt=(\d+) byte=(\d+)\])");
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("netsdk_stats:") == std::string::npos) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it) {
      auto& sum = out[static_cast<uint32_t>(std::stoul((*it)[1]))];
      sum.first += std::stoll((*it)[2]);
      sum.second += std::stoll((*it)[3]);
    }
  }
  return out;
}

double PeakNetsdkStatsRate(const std::string& log, double period_s, size_t* reports) {
  const std::regex entry(R"(\{pub=[^}]* ssrc=\d+ txRtp\[pkt=\d+ byte=(\d+)\])");
  const std::regex stamp(R"(\[netsdk\]\[\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3})\])");
  std::vector<double> rates;
  std::istringstream lines(log);
  std::string line;
  // Time of day of the report before, in seconds; -1 while there is none to measure from.
  double last_s = -1;
  while (std::getline(lines, line)) {
    if (line.find("netsdk_stats:") == std::string::npos) continue;
    int64_t bytes = 0;
    for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it)
      bytes += std::stoll((*it)[1]);
    double seconds = period_s;
    std::smatch m;
    if (std::regex_search(line, m, stamp)) {
      const double at_s = std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stoi(m[3]) +
                          std::stoi(m[4]) / 1000.0;
      double since_s = at_s - last_s;
      // From 23:59:59.5 to 00:00:01.5 the difference is -86398 s, which becomes 2 s.
      if (since_s < 0) since_s += 86400;  // past midnight
      if (last_s >= 0 && since_s > 0) seconds = since_s;
      last_s = at_s;
    } else {
      // Forgets the earlier stamp, or the next stamped report would be spread over the time of two
      // and read too low.
      last_s = -1;
    }
    rates.push_back(static_cast<double>(bytes) * 8 / seconds);
  }
  *reports = rates.size();
  double peak = 0;
  // With fewer than three reports nothing is left and the peak is 0. Writing i + 1 on the left
  // avoids size() - 1, which would wrap around on an empty list.
  for (size_t i = 1; i + 1 < rates.size(); ++i) peak = std::max(peak, rates[i]);
  return peak;
}

}  // namespace test
}  // namespace qx
