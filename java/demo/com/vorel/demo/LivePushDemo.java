package com.vorel.demo;

import android.view.Surface;
import com.vorel.component.capture.QelVideoPusherJNI;
import com.vorel.live.pusher.LivePusherJNI;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Publishes the camera and the microphone to an RTMP server for a while, as an app would: init,
 * preview on a surface, push, stop, release. On the host the camera delivers its test pattern
 * and the microphone a tone. The same sequence runs in the end-to-end test (through push) and
 * from the command line (main, which loads the library itself).
 */
public final class LivePushDemo {
  static final int YUV_420_888 = 35;
  static final int NO_QUALITY_PRESET = -1;
  static final int EVENT_INIT_DONE = 0xf0030201;
  static final int EVENT_PREVIEW_STARTED = 0xf0030202;
  static final int EVENT_CONNECTED = 0xf0030901;
  static final int EVENT_FIRST_FRAMES = 0xf0030908;

  private LivePushDemo() {}

  /** What a push did; fields are -1 where the step did not get that far. */
  public static final class Result {
    public int initResult = -1;
    public int previewResult = -1;
    public int pushResult = -1;
    public int stopResult = -1;
    /** From the startLivePush call to the pusher's first-frames event, ms. */
    public long firstFrameMs = -1;
    /** From the startLivePush call to the connected event, ms. */
    public long connectMs = -1;
    long pushStartNs;
    public final List<LivePusherJNI.Event> events = new ArrayList<>();

    /** The event codes in the order they arrived, as hexadecimal words. */
    public String eventCodes() {
      StringBuilder out = new StringBuilder();
      for (LivePusherJNI.Event e : events) {
        if (out.length() > 0) {
          out.append(' ');
        }
        out.append(String.format(Locale.ROOT, "%08x", e.code));
      }
      return out.toString();
    }
  }

  /** The configuration a push uses. */
  public static LivePusherJNI configure(
      int width, int height, int fps, int sampleRate, int channels, String cacheDir) {
    LivePusherJNI pusher = new LivePusherJNI();
    pusher.resolutionWidth = width;
    pusher.resolutionHeight = height;
    pusher.fps = fps;
    pusher.audioSample = sampleRate;
    pusher.audioChannel = channels;
    pusher.enableCrashHandler = false;
    // The quality presets (modes 0 and 1) replace the frame rate and bitrates of a preset size
    // with their table's; without one the push has exactly the configured size and rate.
    pusher.qualityMode = NO_QUALITY_PRESET;
    pusher.connectRetryCount = 3;
    pusher.connectRetryInterval = 500;
    LivePusherJNI.SDK_CACHE_PATH = cacheDir;
    LivePusherJNI.packageName = "com.vorel.demo";
    // The host camera hands out YUV_420_888 buffers, as a camera2 device does.
    QelVideoPusherJNI.bufferFormat = YUV_420_888;
    return pusher;
  }

  /**
   * init, preview on `surface` and push to `url`; returns once the pusher reported its first
   * frames (or gave up waiting). end() finishes the session; `pushStartNs` is kept in the result.
   */
  public static Result begin(LivePusherJNI pusher, Surface surface, String url)
      throws InterruptedException {
    return begin(pusher, surface, url, null);
  }

  /**
   * The same, with `afterInit` (when not null) run between initLive and the preview, where an
   * app makes its engine settings (log level and directory, for one).
   */
  public static Result begin(LivePusherJNI pusher, Surface surface, String url, Runnable afterInit)
      throws InterruptedException {
    Result result = new Result();
    long handle = pusher.initLive(false);
    result.initResult = handle != 0 ? 0 : -1;
    if (handle == 0) {
      return result;
    }
    if (afterInit != null) {
      afterInit.run();
    }
    result.previewResult = pusher.startLivePreview(surface, true, false);
    if (result.previewResult != 0) {
      return result;
    }
    result.pushStartNs = System.nanoTime();
    result.pushResult = pusher.startLivePush(url, true, false);
    if (result.pushResult != 0) {
      return result;
    }
    if (pusher.awaitEvent(EVENT_CONNECTED, 10000) != null) {
      result.connectMs = (System.nanoTime() - result.pushStartNs) / 1000000;
    }
    // The real-time pusher reports no first-frames event: its media flows once it is connected.
    if (!url.startsWith("quor") && pusher.awaitEvent(EVENT_FIRST_FRAMES, 10000) != null) {
      result.firstFrameMs = (System.nanoTime() - result.pushStartNs) / 1000000;
    }
    return result;
  }

  /**
   * Keeps pushing until `seconds` after the push started, then stops the push and the preview
   * and releases the engine (whatever begin() reached).
   */
  public static Result end(LivePusherJNI pusher, Result result, int seconds)
      throws InterruptedException {
    if (result.initResult != 0) {
      result.events.addAll(pusher.events());
      return result;
    }
    try {
      if (result.pushResult == 0) {
        final long end = result.pushStartNs + seconds * 1000000000L;
        long left;
        while ((left = end - System.nanoTime()) > 0) {
          Thread.sleep(Math.max(1, left / 1000000));
        }
        result.stopResult = pusher.stopLivePush();
        // The stop is posted: a synchronous call after it returns once it has run.
        pusher.resumeLive(true);
      }
      if (result.previewResult == 0) {
        pusher.stopLivePreview();
      }
    } finally {
      pusher.unInitLive();
      result.events.addAll(pusher.events());
    }
    return result;
  }

  private static String arg(String[] args, String name, String fallback) {
    for (int i = 0; i + 1 < args.length; ++i) {
      if (args[i].equals("--" + name)) {
        return args[i + 1];
      }
    }
    return fallback;
  }

  /**
   * java -Djava.library.path=DIR com.vorel.demo.LivePushDemo --url rtmp://... [--seconds 10]
   * [--width 1280 --height 720 --fps 30 --sample-rate 44100 --channels 1 --cache DIR]
   * [--audio-scene 1] (0 turns the microphone's noise suppression off) [--encoder-mode 0] (1: the
   * library's software H.264 encoder instead of the platform encoder) [--target-bitrate 1500
   * --initial-bitrate 800 --min-bitrate 300] (video, kbit/s) [--log-dir DIR --log-level 4
   * --log-kb 4096] (the library's own log in files under DIR, at that SDK level, files of at most
   * that size). Prints key=value lines and exits non-zero when a step failed.
   */
  public static void main(String[] args) throws InterruptedException {
    System.loadLibrary("quirnaplex");
    String url = arg(args, "url", "");
    int seconds = Integer.parseInt(arg(args, "seconds", "10"));
    int width = Integer.parseInt(arg(args, "width", "1280"));
    int height = Integer.parseInt(arg(args, "height", "720"));
    int fps = Integer.parseInt(arg(args, "fps", "30"));
    int rate = Integer.parseInt(arg(args, "sample-rate", "44100"));
    int channels = Integer.parseInt(arg(args, "channels", "1"));
    String cache = arg(args, "cache", System.getProperty("java.io.tmpdir") + "/quirnaplex-demo");
    LivePusherJNI pusher = configure(width, height, fps, rate, channels, cache);
    pusher.audioSceneMode = Integer.parseInt(arg(args, "audio-scene", "" + pusher.audioSceneMode));
    pusher.encoderMode = Integer.parseInt(arg(args, "encoder-mode", "" + pusher.encoderMode));
    pusher.targetBitrate = Integer.parseInt(arg(args, "target-bitrate", "" + pusher.targetBitrate));
    pusher.initialBitrate =
        Integer.parseInt(arg(args, "initial-bitrate", "" + pusher.initialBitrate));
    pusher.minBitrate = Integer.parseInt(arg(args, "min-bitrate", "" + pusher.minBitrate));
    String logDir = arg(args, "log-dir", "");
    int logLevel = Integer.parseInt(arg(args, "log-level", "4"));
    int logKb = Integer.parseInt(arg(args, "log-kb", "4096"));
    // Set between init and preview, as an app does, so the files hold the whole push.
    Runnable logging = logDir.isEmpty() ? null : () -> {
      pusher.setNativeLogLevel(logLevel);
      pusher.setNativeLogDirPath(logDir, logKb);
    };
    Surface surface = new Surface(width, height);
    Result r = end(pusher, begin(pusher, surface, url, logging), seconds);
    surface.release();
    System.out.println("sdk_version=" + pusher.getNativeSDKVersion());
    System.out.println("init=" + r.initResult);
    System.out.println("preview=" + r.previewResult);
    System.out.println("push=" + r.pushResult);
    System.out.println("stop=" + r.stopResult);
    System.out.println("connect_ms=" + r.connectMs);
    System.out.println("first_frame_ms=" + r.firstFrameMs);
    System.out.println("events=" + r.eventCodes());
    boolean ok = r.initResult == 0 && r.previewResult == 0 && r.pushResult == 0 && r.stopResult == 0
        && (url.startsWith("quor") ? r.connectMs >= 0 : r.firstFrameMs >= 0);
    System.exit(ok ? 0 : 1);
  }
}
