// The two publishing roads side by side through the Java API, on the link profiles a mobile
// publisher meets (tests/support/road_race.h): for each profile, paired runs (the real-time road
// and RTMP at the same moment on two identical links), and per figure the median of the runs.
//
//   A  1 Mbit/s, 50 ms each way, 2 % loss
//   B  4 Mbit/s, 20 ms each way, +-10 ms jitter, 0.5 % loss
//   C  3 Mbit/s, 30 ms each way, 0.8 Mbit/s from 10 s to 25 s; busy pictures (noise in the
//      bottom quarter) so that the encoders can fill the link
//   A-twcc     A with GStreamer rtpbin's own transport-wide feedback instead of the server's
//   A-reports  A with GStreamer's receiver reports and NACKs only
//   A-buffer300, A-buffer400   A with the video receiver's jitter buffer at 300 or 400 ms
//              instead of rtpbin's default 200 ms (a study of the receiver, not of the road)
//   A-twcc-buffer400           A-twcc with the jitter buffer at 400 ms
//
// Prints one line per run and the median table (markdown) for bench/README.md.
//
// Usage: bench_link_race [seconds=60] [runs=3] [profiles=A,B,C,A-twcc,A-reports]
// A profile named again runs again there, and its row takes the runs of every mention: "A,A-x,A,
// A-x" interleaves the two, so that both meet the shared machine's load alike.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/media_tools.h"
#include "tests/support/road_race.h"

namespace {

using qx::test::LinkProfile;
using qx::test::RaceConfig;
using qx::test::RaceFeedback;
using qx::test::RaceReport;
using qx::test::RoadFigures;

struct Case {
  std::string name;
  LinkProfile profile;
  RaceFeedback feedback;
  bool busy_source = false;
  int receiver_latency_ms = 0;  // 0: rtpbin's default
};

std::vector<Case> Cases() {
  LinkProfile a{"A", 1000000, 50, 0, 2.0, 300, {}};
  LinkProfile b{"B", 4000000, 20, 10, 0.5, 300, {}};
  LinkProfile c{"C", 3000000, 30, 0, 0.0, 300, {{10, 800000}, {25, 3000000}}};
  return {{"A", a, RaceFeedback::kServer},
          {"B", b, RaceFeedback::kServer},
          // The plain pattern makes under 1 Mbit/s: the step back up to 3 Mbit/s needs a
          // picture that can fill it.
          {"C", c, RaceFeedback::kServer, true},
          {"A-twcc", a, RaceFeedback::kReceiverTransportWide},
          {"A-reports", a, RaceFeedback::kReportsOnly},
          {"A-buffer300", a, RaceFeedback::kServer, false, 300},
          {"A-buffer400", a, RaceFeedback::kServer, false, 400},
          {"A-twcc-buffer400", a, RaceFeedback::kReceiverTransportWide, false, 400}};
}

// The step figures of profile C from the sent rate per bin: seconds after the step down until
// the rate over 500 ms is under 0.8 Mbit/s, the longest stretch (s) of it under 0.4 Mbit/s
// while the link is low, and seconds after the step up until the rate over 1 s is at 85 % of
// the link (-1: never).
struct StepFigures {
  double down_s = -1, lowest_stretch_s = 0, up_s = -1;
};
StepFigures Steps(const RoadFigures& f) {
  StepFigures s;
  const double bin_s = qx::test::kRateBinMs / 1000.0;
  auto mean = [&f](size_t from, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + count && i < f.rate_bins_bps.size(); ++i, ++n)
      sum += f.rate_bins_bps[i];
    return n > 0 ? sum / n : 0;
  };
  const size_t down = static_cast<size_t>(10 / bin_s), up = static_cast<size_t>(25 / bin_s);
  for (size_t i = down; i < up; ++i) {
    if (mean(i, 2) < 800000) {
      s.down_s = (i + 2 - down) * bin_s;
      break;
    }
  }
  double run = 0;
  for (size_t i = down; i < up; ++i) {
    run = f.rate_bins_bps[i] < 400000 ? run + bin_s : 0;
    s.lowest_stretch_s = std::max(s.lowest_stretch_s, run);
  }
  for (size_t i = up; i + 4 <= f.rate_bins_bps.size(); ++i) {
    if (mean(i, 4) >= 0.85 * 3000000) {
      s.up_s = (i + 4 - up) * bin_s;
      break;
    }
  }
  return s;
}

// The machine's load (1, 5 and 15 minutes), printed beside each run: the race shares the CPU
// with whatever else runs, and the figures move with it.
std::string LoadAverage() {
  std::string text = qx::test::ReadFile("/proc/loadavg").value_or("?");
  const size_t third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
  return third == std::string::npos ? text : text.substr(0, third);
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Line(const RoadFigures& f) {
  char text[512];
  std::snprintf(
      text, sizeof(text),
      "decoded %lld/%lld corrupt %lld p50 %.0f p95 %.0f p99 %.0f gap %.2f s sent %.0f "
      "of %.0f kbit/s drops %lld/%lld resend %.1f%% (after reported %.1f%%) padding %.1f%% "
      "dup %.1f%%",
      static_cast<long long>(f.decoded), static_cast<long long>(f.captured),
      static_cast<long long>(f.corrupt), f.p50_ms, f.p95_ms, f.p99_ms, f.longest_gap_s,
      f.sent_bps / 1000, f.link_bps / 1000, static_cast<long long>(f.queue_dropped),
      static_cast<long long>(f.queue_packets), f.resend_share * 100,
      f.resent_after_report_share * 100, f.padding_share * 100, f.duplicate_share * 100);
  return text;
}

// One table row of the medians of `runs` for one road.
std::string Row(const std::string& name, const char* road, const std::vector<RoadFigures>& runs,
                bool realtime) {
  auto med = [&runs](const std::function<double(const RoadFigures&)>& get) {
    std::vector<double> v;
    for (const RoadFigures& f : runs) v.push_back(get(f));
    return Median(v);
  };
  char text[768];
  const double corrupt = med([](const RoadFigures& f) {
    return f.decoded > 0 ? 100.0 * static_cast<double>(f.corrupt) / f.decoded : 0;
  });
  const double drops = med([](const RoadFigures& f) {
    return f.queue_packets > 0 ? 100.0 * static_cast<double>(f.queue_dropped) / f.queue_packets : 0;
  });
  std::string shares = "-";
  if (realtime) {
    char s[128];
    std::snprintf(s, sizeof(s), "%.1f %% (%.0f %%) / %.1f %% / %.1f %%",
                  med([](const RoadFigures& f) { return f.resend_share * 100; }),
                  med([](const RoadFigures& f) { return f.resent_after_report_share * 100; }),
                  med([](const RoadFigures& f) { return f.padding_share * 100; }),
                  med([](const RoadFigures& f) { return f.duplicate_share * 100; }));
    shares = s;
  }
  std::snprintf(
      text, sizeof(text),
      "| %s | %s | %.0f | %.0f | %.0f | %.2f %% | %.2f s | %.0f / %.0f kbit/s (%.0f %%) | %.2f %% "
      "| %s |",
      name.c_str(), road, med([](const RoadFigures& f) { return f.p50_ms; }),
      med([](const RoadFigures& f) { return f.p95_ms; }),
      med([](const RoadFigures& f) { return f.p99_ms; }), corrupt,
      med([](const RoadFigures& f) { return f.longest_gap_s; }),
      med([](const RoadFigures& f) { return f.sent_bps / 1000; }),
      med([](const RoadFigures& f) { return f.link_bps / 1000; }),
      med([](const RoadFigures& f) { return 100 * f.sent_bps / f.link_bps; }), drops,
      shares.c_str());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string wanted = argc > 3 ? argv[3] : "A,B,C,A-twcc,A-reports";
  // Per profile, in the order first named: its table rows, from the runs of every mention.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> rows, step_rows, send_rows;
  std::map<std::string, std::vector<RoadFigures>> quor_runs, rtmp_runs;
  int failures = 0;
  std::stringstream names(wanted);
  std::string name;
  const std::vector<Case> cases = Cases();
  while (std::getline(names, name, ',')) {
    const auto it =
        std::find_if(cases.begin(), cases.end(), [&name](const Case& c) { return c.name == name; });
    if (it == cases.end()) {
      std::fprintf(stderr, "no profile %s\n", name.c_str());
      return 2;
    }
    if (quor_runs.count(name) == 0) order.push_back(name);
    std::vector<RoadFigures>& quor = quor_runs[name];
    std::vector<RoadFigures>& rtmp = rtmp_runs[name];
    // A run in which a receiver showed (almost) nothing measured the rig, not the road: it is
    // done again, up to two more times per profile.
    for (int run = 0, attempts = 0; run < runs && attempts < runs + 2; ++attempts) {
      RaceConfig config;
      config.profile = it->profile;
      config.feedback = it->feedback;
      config.busy_source = it->busy_source;
      config.receiver_latency_ms = it->receiver_latency_ms;
      config.seconds = seconds;
      int64_t top = it->profile.rate_bps;
      for (const LinkProfile::Step& s : it->profile.steps) top = std::max(top, s.rate_bps);
      // As a user sets it: the most the link carries.
      config.target_kbps = static_cast<int>(top / 1000);
      const std::string load_before = LoadAverage();
      const RaceReport report = qx::test::RunRoadRace(config);
      if (!report.ran) {
        std::fprintf(stderr, "%s run %d did not run: %s\n%s\n", name.c_str(),
                     static_cast<int>(quor.size()), report.why_not.c_str(),
                     report.log_tail.c_str());
        ++failures;
        continue;
      }
      std::string receiver;
      if (it->receiver_latency_ms > 0)
        receiver = ", jitter buffer " + std::to_string(it->receiver_latency_ms) + " ms";
      std::printf("%s run %d (%s%s; load %s before, %s after)\n  quor: %s\n  rtmp: %s\n",
                  name.c_str(), static_cast<int>(quor.size()),
                  qx::test::RaceFeedbackName(it->feedback), receiver.c_str(), load_before.c_str(),
                  LoadAverage().c_str(), Line(report.quor).c_str(), Line(report.rtmp).c_str());
      std::printf("  quor: GStreamer's receiver reports %.0f ms apart (median), p90 %.0f ms\n",
                  report.quor.report_interval_p50_ms, report.quor.report_interval_p90_ms);
      std::printf("  quor: capture to a frame's first packet sent p50 %.1f ms, p95 %.1f ms\n",
                  report.quor.send_p50_ms, report.quor.send_p95_ms);
      for (const auto* road : {&report.quor, &report.rtmp}) {
        // Where intact and corrupt pictures part: pictures per range of PatternError.
        const double edges[] = {4, 8, 12, 16, 24, 32, 64, 1e9};
        int counts[8] = {};
        for (double e : road->errors) ++counts[std::lower_bound(edges, edges + 7, e) - edges];
        std::printf(
            "  %s pattern error <4 %d, <8 %d, <12 %d, <16 %d, <24 %d, <32 %d, <64 %d, more %d\n",
            road == &report.quor ? "quor" : "rtmp", counts[0], counts[1], counts[2], counts[3],
            counts[4], counts[5], counts[6], counts[7]);
      }
      if (!it->profile.steps.empty()) {
        for (const auto* road : {&report.quor, &report.rtmp}) {
          const StepFigures s = Steps(*road);
          std::printf(
              "  %s steps: under 0.8 Mbit/s %.2f s after the step down, longest under "
              "0.4 Mbit/s %.2f s, at 85 %% %.2f s after the step up\n",
              road == &report.quor ? "quor" : "rtmp", s.down_s, s.lowest_stretch_s, s.up_s);
        }
      }
      std::fflush(stdout);
      if (report.quor.decoded < report.quor.captured / 10 ||
          report.rtmp.decoded < report.rtmp.captured / 10) {
        std::printf("  (a receiver decoded almost nothing: run again)\n");
        continue;
      }
      quor.push_back(report.quor);
      rtmp.push_back(report.rtmp);
      ++run;
    }
    if (quor.empty()) continue;
    rows[name] = {Row(name, "quor", quor, true)};
    send_rows[name].clear();
    step_rows[name].clear();
    {
      std::vector<double> p50, p95;
      for (const RoadFigures& f : quor) {
        p50.push_back(f.send_p50_ms);
        p95.push_back(f.send_p95_ms);
      }
      char text[128];
      std::snprintf(text, sizeof(text), "| %s | %.1f ms | %.1f ms |", name.c_str(), Median(p50),
                    Median(p95));
      send_rows[name].push_back(text);
    }
    rows[name].push_back(Row(name, "RTMP", rtmp, false));
    if (!it->profile.steps.empty()) {
      for (const auto* road : {&quor, &rtmp}) {
        std::vector<double> down, low, up;
        for (const RoadFigures& f : *road) {
          const StepFigures s = Steps(f);
          down.push_back(s.down_s);
          low.push_back(s.lowest_stretch_s);
          up.push_back(s.up_s);
        }
        char text[256];
        std::snprintf(text, sizeof(text), "| %s | %s | %.2f s | %.2f s | %.2f s |", name.c_str(),
                      road == &quor ? "quor" : "RTMP", Median(down), Median(low), Median(up));
        step_rows[name].push_back(text);
      }
    }
  }
  std::printf(
      "\n| profile | road | p50 ms | p95 ms | p99 ms | corrupt | longest without an intact "
      "picture | sent / link | bottleneck drops | resent (of those, after their arrival was "
      "reported) / padding / video arrived twice |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  for (const std::string& n : order)
    for (const std::string& row : rows[n]) std::printf("%s\n", row.c_str());
  std::printf(
      "\n| profile | quor: capture to a frame's first packet sent, p50 | p95 |\n|---|---|---|\n");
  for (const std::string& n : order)
    for (const std::string& row : send_rows[n]) std::printf("%s\n", row.c_str());
  size_t steps = 0;
  for (const auto& named : step_rows) steps += named.second.size();
  if (steps > 0) {
    std::printf(
        "\n| profile | road | under 0.8 Mbit/s after the step down | longest under 0.4 Mbit/s | "
        "at 85 %% of the link after the step up |\n|---|---|---|---|---|\n");
    for (const std::string& n : order)
      for (const std::string& row : step_rows[n]) std::printf("%s\n", row.c_str());
  }
  return failures == 0 ? 0 : 1;
}
