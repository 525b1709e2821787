package com.vorel.live.pusher;

import android.content.Context;
import android.content.Intent;
import android.graphics.Bitmap;
import android.view.Surface;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Host stand-in of the SDK's pusher class: the natives the library registers, the callbacks it
 * calls and the configuration fields initLive reads. Events and callback calls are recorded so
 * that tests and the demo can see what the library delivered and on which native thread.
 */
public class LivePusherJNI {
  // ---- configuration read by initLive ----
  public int resolutionWidth = 720;
  public int resolutionHeight = 1280;
  public int fps = 25;
  public int bitrate = 800;
  public int targetBitrate = 1500;
  public int minBitrate = 300;
  public int initialBitrate = 800;
  public int audioSample = 32000;
  public int audioChannel = 1;
  public int audioProfile = 2;
  public int audioBitRate = 64000;
  public int audioSceneMode = 1;
  public int connectRetryCount = 15;
  public int connectRetryInterval = 1000;
  public int sendTimeout = 3000;
  public int orientaion = 0;
  public int customRotation = 0;
  public int cameraPosition = 0;
  public boolean pushMirror = true;
  public boolean previewMirror = true;
  public boolean audioOnly = false;
  public boolean videoOnly = false;
  public boolean autoFocus = true;
  public static String packageName = "";
  public boolean focusBySensor = false;
  public boolean flash = false;
  public int encoderMode = 0;
  public int encoderType = 0;
  public int bFrames = 0;
  public int audioEncoderMode = 0;
  public int videoFormat = 0;
  public int audioFormat = 0;
  public int exposure = 0;
  public boolean useOxuPlayerForBGM = false;
  public boolean enableNarrowbandHDForScreenPusher = true;
  public boolean enableCrashHandler = true;
  public static String SDK_CACHE_PATH = "";
  public int gop = 2;
  public int apiLevel = 21;
  public long ptsMaxDiff = 300;
  public int maxTimeoutCount = 10;
  public int maxVideoListSize = 200;
  public int dropKeepVideoListSize = 40;
  public int queueSizeNeedBitrateControl = 30;
  public int minBitrateControlInterval = 3000000;
  public int upBpsRequestFreeDuration = 60000000;
  public int rtmpUpBPsMinFreePrecent = 50;
  public int needUpBpsCacheSize = 1;
  public int maxControlFailedTime = 3;
  public boolean surfaceCbMode = false;
  public int minFps = 15;
  public int qualityMode = 0;
  public boolean enableBitrateControl = true;
  public static boolean headSetOn = false;
  public static String SD_DIR = "";
  public Context context = null;
  public Intent mediaProjectionPermissionResultData = null;
  public boolean enableAutoResolution = false;
  public int displayMode = 1;
  public boolean requireGLSharedContext = false;
  public boolean audioCaptureWithouMix = false;
  public long mNativeHandler = 0;

  /** One delivered event, with the kernel name of the thread that delivered it. */
  public static final class Event {
    public final int code;
    public final String text;
    public final int[] values;
    public final long value64;
    public final String text1;
    public final String text2;
    public final String thread;

    Event(int code, String text, int[] values, long value64, String text1, String text2,
        String thread) {
      this.code = code;
      this.text = text;
      this.values = values;
      this.value64 = value64;
      this.text1 = text1;
      this.text2 = text2;
      this.thread = thread;
    }
  }

  private final List<Event> events = new ArrayList<>();
  private final List<Bitmap> snapshots = new ArrayList<>();
  private int beautyCreates;
  private int detectCreates;

  /** The kernel name of the calling thread (what the native side named it). */
  public static String nativeThreadName() {
    try {
      return new String(
          Files.readAllBytes(Paths.get("/proc/thread-self/comm")), StandardCharsets.UTF_8)
          .trim();
    } catch (IOException e) {
      return Thread.currentThread().getName();
    }
  }

  public synchronized List<Event> events() {
    return new ArrayList<>(events);
  }

  /** Waits up to timeoutMs for an event with the code; null when none came. */
  public synchronized Event awaitEvent(int code, long timeoutMs) throws InterruptedException {
    long deadline = System.currentTimeMillis() + timeoutMs;
    while (true) {
      for (Event e : events) {
        if (e.code == code) {
          return e;
        }
      }
      long left = deadline - System.currentTimeMillis();
      if (left <= 0) {
        return null;
      }
      wait(left);
    }
  }

  public synchronized List<Bitmap> snapshots() {
    return new ArrayList<>(snapshots);
  }

  public synchronized int beautyCreates() {
    return beautyCreates;
  }

  public synchronized int detectCreates() {
    return detectCreates;
  }

  // ---- callbacks the library calls ----
  public long getPusherHandler() {
    return mNativeHandler;
  }

  public synchronized int onNotification(int code, String text, int v1, int v2, int v3, int v4,
      int v5, long v64, String text1, String text2) {
    events.add(new Event(
        code, text, new int[] {v1, v2, v3, v4, v5}, v64, text1, text2, nativeThreadName()));
    notifyAll();
    return 0;
  }

  public synchronized void customBeautyCreate() {
    beautyCreates++;
  }

  public int customBeautyProcess(int texture, int width, int height, long extra) {
    return texture;
  }

  public void customBeautyDestroy() {}

  public synchronized void customDetectCreate() {
    detectCreates++;
  }

  public long customDetectProcess(
      long data, int width, int height, int rotation, int value, long extra) {
    return 0;
  }

  public void customDetectDestroy() {}

  public synchronized void snapshotCallback(Bitmap bitmap) {
    snapshots.add(bitmap);
    notifyAll();
  }

  // ---- natives ----
  public native String getNativeSDKVersion();
  public native long initLive(boolean custom);
  public native int startLivePreview(Surface surface, boolean sync, boolean stream);
  public native int stopLivePreview();
  public native int startLivePush(String url, boolean sync, boolean stream);
  public native int stopLivePush();
  public native int restartLivePush(Surface surface, boolean sync, int delayMs);
  public native int reconnectLive(String url, boolean sync);
  public native void pauseLive();
  public native void resumeLive(boolean sync);
  public native void unInitLive();

  public native void addLiveWaterMark(String path, float x, float y, float w, float h);
  public native void setNativeWatermarkVisible(boolean visible);
  public native int addNativeAddons(String path, long start, long duration, float x, float y,
      float w, float h, int rotation, boolean flip);
  public native void removeNativeAddons(int id);
  public native void addNativePushImage(String first, String second);
  public native void removeNativePushImage();

  public native void setLiveScreenOrientation(int orientation);
  public native void notifyLiveSurfaceChanged(Surface surface, int orientation);
  public native void notifyLiveSurfaceDestroy();
  public native void notifyLiveSurfaceRecreate(Surface surface);
  public native int switchLiveCamera();
  public native int setLiveCameraFocus(boolean autoFocus, float x, float y);
  public native int setLiveCameraZoom(float zoom);
  public native int getLiveCameraMaxZoom();
  public native int getLiveCameraCurrentZoom();
  public native int setLiveCameraExposure(int exposure);
  public native int getLiveCameraCurrentExposure();
  public native int getLiveCameraMinExposure();
  public native int getLiveCameraMaxExposure();
  public native int setLiveMute(boolean mute);
  public native int setLiveFlash(boolean on);
  public native void setLivePusherMirror(boolean mirror);
  public native void setLivePreviewMirror(boolean mirror);
  public native void setLiveVideoBitrateRange(int min, int target, int max);
  public native void addNativeSeiInfo(
      String info, int repeat, int delay, boolean keyFrameOnly, boolean gDelay);
  public native void changeNativeResolution(int width, int height);
  public native void snapshotNative(int count, int interval);

  public native boolean isLivePushing();
  public native boolean isLiveNetworkPushing();
  public native boolean isLiveSupportAutoFocus();
  public native boolean isLiveSupportFlash();
  public native String getLivePerformanceInfo();
  public native String getLivePusherInfo();
  public native String getLiveTraceId();

  public native void setNativeLogLevel(int level);
  public native void setNativeLogDirPath(String path, int sizeKb);
  public native void setNativeHeadSet(boolean on);
  public native void setNativeAppBackgroundState(boolean background);
  public native void setNativeBackgroundMusicVolume(int volume);
  public native void setNativeCaptureAudioVolume(int volume);
  public native void setNativeEarsBack(boolean on);
  public native void setNativeDenoise(boolean on);
  public native void setNativeQualityMode(int mode);
  public native void setNativeDisplayMode(int mode);

  public native void startNativeBGMAsync(String path);
  public native void stopNativeBGM();
  public native void pauseNativeBGM();
  public native void resumeNativeBGM();
  public native void setNativeBGMLoop(boolean loop);

  public native void pauseLiveScreenCapture();
  public native int resumeLiveScreenCapture();
  public native int screenCaptureStartCamera(Surface surface);
  public native void screenSetScreenOrientation(int orientation);
  public native void screenCaptureStopCamera();
  public native int screenCaptureStartMix(float x, float y, float w, float h);
  public native void screenCaptureStopMix();
  public native int mixVideoRequireMain(int id, boolean main);
  public native void mixVideoMirror(int id, boolean mirror);
  public native int mixVideoChangePosition(int id, float x, float y, float w, float h);
  public native int addNativeMixVideo(int rotation, int width, int height, int format, float x,
      float y, float w, float h, boolean adjust);
  public native void removeNativeMixVideo(int id);
  public native void inputNativeMixVideoPtr(
      int id, long address, int width, int height, int stride, int size, long pts, int rotation);
  public native void inputNativeMixVideoData(
      int id, byte[] data, int width, int height, int stride, int size, long pts, int rotation);
  public native void inputNativeMixTexture(
      int id, int texture, int width, int height, long pts, int rotation);
  public native int addNativeMixAudio(int channels, int format, int sampleRate);
  public native void removeNativeMixAudio(int ssrc);
  public native boolean inputNativeMixAudioPtr(int id, long address, int size, long pts);
  public native boolean inputNativeMixAudioData(int id, byte[] data, int size, long pts);
  public native void setNativeMainStreamPosition(float x, float y, float w, float h);

  public native void inputNativeStreamVideoPtr(
      long address, int width, int height, int stride, int size, long pts, int rotation);
  public native void inputNativeStreamVideoData(
      byte[] data, int width, int height, int stride, int size, long pts, int rotation);
  public native void inputNativeStreamTexture(
      int texture, int width, int height, int rotation, long pts, int format, long extra);
  public native void inputNativeStreamAudioPtr(
      long address, int size, int sampleRate, int channels, long pts);
  public native void inputNativeStreamAudioData(
      byte[] data, int size, int sampleRate, int channels, long pts);
}
