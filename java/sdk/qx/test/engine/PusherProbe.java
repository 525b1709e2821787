package qx.test.engine;

import android.content.Context;
import com.vorel.live.pusher.LivePusherJNI;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;

/** Test helper of the engine's JVM tests: drives the pusher stand-in from the Java side. */
public final class PusherProbe {
  private PusherProbe() {}

  /** Natives the pusher class declares. */
  public static int nativeCount() {
    int count = 0;
    for (Method m : LivePusherJNI.class.getDeclaredMethods()) {
      if (Modifier.isNative(m.getModifiers())) {
        count++;
      }
    }
    return count;
  }

  private static void expect(StringBuilder errors, String name, Object got, Object want) {
    if (!want.equals(got)) {
      errors.append(name).append(" gave ").append(got).append(", want ").append(want).append('\n');
    }
  }

  /**
   * Calls every native on an object without an engine (getPusherHandler answers 0). Returns
   * null when each gave its null-handle result, else what differed. An unregistered native
   * throws UnsatisfiedLinkError, which reaches the caller.
   */
  public static String callAllWithoutEngine() {
    LivePusherJNI p = new LivePusherJNI();
    StringBuilder e = new StringBuilder();
    expect(e, "getNativeSDKVersion", p.getNativeSDKVersion(), "4.4.1");
    expect(e, "startLivePreview", p.startLivePreview(null, true, false), -1);
    expect(e, "stopLivePreview", p.stopLivePreview(), -1);
    expect(e, "startLivePush", p.startLivePush("rtmp://127.0.0.1/live/k", true, false), -1);
    expect(e, "stopLivePush", p.stopLivePush(), -1);
    expect(e, "restartLivePush", p.restartLivePush(null, true, 0), -1);
    expect(e, "reconnectLive", p.reconnectLive(null, true), -1);
    p.pauseLive();
    p.resumeLive(true);
    p.addLiveWaterMark("/x.png", 0, 0, 1, 1);
    p.setNativeWatermarkVisible(true);
    expect(e, "addNativeAddons", p.addNativeAddons("/x", 0, 1, 0, 0, 1, 1, 0, false), -1);
    p.removeNativeAddons(1);
    p.addNativePushImage("/a", "/b");
    p.removeNativePushImage();
    p.setLiveScreenOrientation(0);
    p.notifyLiveSurfaceChanged(null, 0);
    p.notifyLiveSurfaceDestroy();
    p.notifyLiveSurfaceRecreate(null);
    expect(e, "switchLiveCamera", p.switchLiveCamera(), -1);
    expect(e, "setLiveCameraFocus", p.setLiveCameraFocus(true, 0.5f, 0.5f), -1);
    expect(e, "setLiveCameraZoom", p.setLiveCameraZoom(1f), -1);
    expect(e, "getLiveCameraMaxZoom", p.getLiveCameraMaxZoom(), -1);
    expect(e, "getLiveCameraCurrentZoom", p.getLiveCameraCurrentZoom(), -1);
    expect(e, "setLiveCameraExposure", p.setLiveCameraExposure(1), -1);
    expect(e, "getLiveCameraCurrentExposure", p.getLiveCameraCurrentExposure(), -1);
    expect(e, "getLiveCameraMinExposure", p.getLiveCameraMinExposure(), -1);
    expect(e, "getLiveCameraMaxExposure", p.getLiveCameraMaxExposure(), -1);
    expect(e, "setLiveMute", p.setLiveMute(true), -1);
    expect(e, "setLiveFlash", p.setLiveFlash(true), -1);
    p.setLivePusherMirror(true);
    p.setLivePreviewMirror(true);
    p.setLiveVideoBitrateRange(300, 800, 1500);
    p.addNativeSeiInfo("sei", 1, 0, false, false);
    p.changeNativeResolution(720, 1280);
    p.snapshotNative(1, 0);
    expect(e, "isLivePushing", p.isLivePushing(), false);
    expect(e, "isLiveNetworkPushing", p.isLiveNetworkPushing(), false);
    expect(e, "isLiveSupportAutoFocus", p.isLiveSupportAutoFocus(), false);
    expect(e, "isLiveSupportFlash", p.isLiveSupportFlash(), false);
    expect(e, "getLivePerformanceInfo", p.getLivePerformanceInfo(), "");
    expect(e, "getLivePusherInfo", p.getLivePusherInfo(), "");
    expect(e, "getLiveTraceId", p.getLiveTraceId(), "");
    p.setNativeLogLevel(3);
    p.setNativeLogDirPath("/tmp", 1024);
    p.setNativeHeadSet(true);
    p.setNativeAppBackgroundState(true);
    p.setNativeBackgroundMusicVolume(50);
    p.setNativeCaptureAudioVolume(50);
    p.setNativeEarsBack(true);
    p.setNativeDenoise(true);
    p.setNativeQualityMode(1);
    p.setNativeDisplayMode(1);
    p.startNativeBGMAsync("/bgm.mp3");
    p.stopNativeBGM();
    p.pauseNativeBGM();
    p.resumeNativeBGM();
    p.setNativeBGMLoop(true);
    p.pauseLiveScreenCapture();
    expect(e, "resumeLiveScreenCapture", p.resumeLiveScreenCapture(), 0);
    expect(e, "screenCaptureStartCamera", p.screenCaptureStartCamera(null), -1);
    p.screenSetScreenOrientation(0);
    p.screenCaptureStopCamera();
    expect(e, "screenCaptureStartMix", p.screenCaptureStartMix(0, 0, 1, 1), -1);
    p.screenCaptureStopMix();
    expect(e, "mixVideoRequireMain", p.mixVideoRequireMain(1, true), -1);
    p.mixVideoMirror(1, true);
    expect(e, "mixVideoChangePosition", p.mixVideoChangePosition(1, 0, 0, 1, 1), -1);
    expect(e, "addNativeMixVideo", p.addNativeMixVideo(90, 720, 1280, 5, 0, 0, 1, 1, false), -1);
    p.removeNativeMixVideo(1);
    p.inputNativeMixVideoPtr(1, 0, 720, 1280, 720, 16, 0, 0);
    p.inputNativeMixVideoData(1, new byte[16], 4, 4, 4, 16, 0, 0);
    p.inputNativeMixTexture(1, 2, 4, 4, 0, 0);
    expect(e, "addNativeMixAudio", p.addNativeMixAudio(2, 1, 44100), -1);
    p.removeNativeMixAudio(1);
    expect(e, "inputNativeMixAudioPtr", p.inputNativeMixAudioPtr(1, 0, 16, 0), false);
    expect(e, "inputNativeMixAudioData", p.inputNativeMixAudioData(1, new byte[16], 16, 0), false);
    p.setNativeMainStreamPosition(0, 0, 1, 1);
    p.inputNativeStreamVideoPtr(0, 4, 4, 4, 16, 0, 0);
    p.inputNativeStreamVideoData(new byte[16], 4, 4, 4, 16, 0, 0);
    p.inputNativeStreamTexture(1, 4, 4, 0, 0, 13, 0);
    p.inputNativeStreamAudioPtr(0, 16, 44100, 1, 0);
    p.inputNativeStreamAudioData(new byte[16], 16, 44100, 1, 0);
    p.unInitLive();
    return e.length() == 0 ? null : e.toString();
  }

  /** A pusher object whose every configuration field differs from the record's default. */
  public static LivePusherJNI nonDefault() {
    LivePusherJNI p = new LivePusherJNI();
    p.resolutionWidth = 368;
    p.resolutionHeight = 640;
    p.fps = 15;
    p.targetBitrate = 1000;
    p.minBitrate = 200;
    p.initialBitrate = 600;
    p.gop = 3;
    p.bFrames = 1;
    p.audioSample = 48000;
    p.audioChannel = 2;
    p.audioProfile = 5;
    p.audioBitRate = 96000;
    p.audioSceneMode = 2;
    p.connectRetryCount = 4;
    p.connectRetryInterval = 500;
    p.sendTimeout = 2000;
    p.orientaion = 1;
    p.customRotation = 90;
    p.cameraPosition = 1;
    p.encoderMode = 1;
    p.encoderType = 1;
    p.audioEncoderMode = 1;
    p.pushMirror = false;
    p.previewMirror = false;
    p.audioOnly = true;
    p.videoOnly = true;
    p.autoFocus = false;
    p.flash = true;
    p.videoFormat = 14;
    p.audioFormat = 1;
    p.exposure = 3;
    p.useOxuPlayerForBGM = true;
    p.enableNarrowbandHDForScreenPusher = false;
    p.enableCrashHandler = false;
    LivePusherJNI.packageName = "com.example.app";
    p.focusBySensor = true;
    p.apiLevel = 29;
    p.context = new Context();
    p.surfaceCbMode = true;
    p.audioCaptureWithouMix = true;
    p.ptsMaxDiff = 500;
    p.maxTimeoutCount = 7;
    p.maxVideoListSize = 77;
    p.dropKeepVideoListSize = 11;
    p.queueSizeNeedBitrateControl = 99;
    p.minBitrateControlInterval = 2000000;
    p.upBpsRequestFreeDuration = 30000000;
    p.rtmpUpBPsMinFreePrecent = 40;
    p.needUpBpsCacheSize = 2;
    p.maxControlFailedTime = 5;
    p.minFps = 10;
    p.enableBitrateControl = false;
    p.enableAutoResolution = true;
    LivePusherJNI.headSetOn = true;
    p.qualityMode = 1;
    LivePusherJNI.SD_DIR = "/sdcard";
    LivePusherJNI.SDK_CACHE_PATH = "/tmp/qx-cache";
    p.displayMode = 2;
    p.requireGLSharedContext = true;
    return p;
  }

  /** Clears the static strings (a null static string must read as empty). */
  public static void clearStatics() {
    LivePusherJNI.packageName = null;
    LivePusherJNI.SDK_CACHE_PATH = null;
    LivePusherJNI.SD_DIR = null;
    LivePusherJNI.headSetOn = false;
  }
}
