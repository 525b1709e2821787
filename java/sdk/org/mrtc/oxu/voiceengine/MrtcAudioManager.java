package org.mrtc.oxu.voiceengine;

/**
 * Host stand-in of the SDK's audio manager. It reports the audio parameters of a test phone
 * (settable through the host* statics before the native manager is built) from its constructor,
 * from init() and from updateAudioParameters(), and can report route changes and interruptions
 * on request.
 */
public class MrtcAudioManager {
  private static int hostSampleRate = 48000;
  private static int hostOutputChannels = 1;
  private static int hostInputChannels = 1;
  private static int hostOutputBufferSize = 480;
  private static int hostInputBufferSize = 480;
  private static boolean hostAec = false;
  private static boolean hostAgc = false;
  private static boolean hostNs = false;
  private static boolean hostLowLatencyOutput = false;
  private static boolean hostLowLatencyInput = false;
  private static boolean hostProAudio = false;
  private static boolean hostInitResult = true;
  private static int hostLastMinVolumeThreshold = -1;
  private static int hostDisposeCount = 0;
  private static int hostResetSpeakerphoneCount = 0;
  private static boolean hostSpeakerphoneOn = false;
  private static MrtcAudioManager lastInstance;

  private final long nativeAudioManager;
  private int mode = 0;
  private int sampleRate;
  private int outputChannels;
  private boolean initialized = false;

  public static synchronized void hostSetParameters(int sampleRate, int outputChannels,
      int inputChannels, int outputBufferSize, int inputBufferSize) {
    hostSampleRate = sampleRate;
    hostOutputChannels = outputChannels;
    hostInputChannels = inputChannels;
    hostOutputBufferSize = outputBufferSize;
    hostInputBufferSize = inputBufferSize;
  }

  public static synchronized void hostSetCapabilities(boolean aec, boolean agc, boolean ns,
      boolean lowLatencyOutput, boolean lowLatencyInput, boolean proAudio) {
    hostAec = aec;
    hostAgc = agc;
    hostNs = ns;
    hostLowLatencyOutput = lowLatencyOutput;
    hostLowLatencyInput = lowLatencyInput;
    hostProAudio = proAudio;
  }

  public static synchronized void hostSetInitResult(boolean result) {
    hostInitResult = result;
  }

  public static synchronized int hostLastMinVolumeThreshold() {
    return hostLastMinVolumeThreshold;
  }

  public static synchronized int hostDisposeCount() {
    return hostDisposeCount;
  }

  public static synchronized int hostResetSpeakerphoneCount() {
    return hostResetSpeakerphoneCount;
  }

  public static synchronized boolean hostSpeakerphoneOn() {
    return hostSpeakerphoneOn;
  }

  /** Reports a route change of the last manager built, on the calling thread. */
  public static void hostReportRouteChange(int routeType) {
    MrtcAudioManager manager;
    synchronized (MrtcAudioManager.class) {
      manager = lastInstance;
    }
    if (manager != null) {
      manager.nativeOnAudioRouteChanged(routeType, manager.nativeAudioManager);
    }
  }

  /** Reports an interruption of the last manager built, on the calling thread. */
  public static void hostReportInterruption(boolean interrupted) {
    MrtcAudioManager manager;
    synchronized (MrtcAudioManager.class) {
      manager = lastInstance;
    }
    if (manager != null) {
      manager.nativeOnAudioInterrupted(interrupted, manager.nativeAudioManager);
    }
  }

  MrtcAudioManager(long nativeAudioManager) {
    this.nativeAudioManager = nativeAudioManager;
    synchronized (MrtcAudioManager.class) {
      sampleRate = hostSampleRate;
      outputChannels = hostOutputChannels;
      lastInstance = this;
    }
    storeAudioParameters();
  }

  private boolean init() {
    boolean result;
    synchronized (MrtcAudioManager.class) {
      result = hostInitResult;
    }
    if (!result) {
      return false;
    }
    initialized = true;
    storeAudioParameters();
    return true;
  }

  private void dispose() {
    initialized = false;
    synchronized (MrtcAudioManager.class) {
      ++hostDisposeCount;
    }
  }

  private void setMode(int mode) {
    this.mode = mode;
  }

  private void setMinVolumeThreshold(int threshold) {
    synchronized (MrtcAudioManager.class) {
      hostLastMinVolumeThreshold = threshold;
    }
  }

  private int getAudioMode() {
    return mode;
  }

  private void resetSpeakerphone() {
    synchronized (MrtcAudioManager.class) {
      ++hostResetSpeakerphoneCount;
    }
  }

  private void enableSpeakerphone(boolean enable) {
    synchronized (MrtcAudioManager.class) {
      hostSpeakerphoneOn = enable;
    }
  }

  private void updateAudioParameters(boolean manualConfigSampleRate, int sampleRate,
      boolean isManualConfigAEC, boolean isUseHardwareAEC, boolean isUseJavaAudioClass,
      boolean enableStereoOutput) {
    if (manualConfigSampleRate && sampleRate > 0) {
      this.sampleRate = sampleRate;
    }
    if (enableStereoOutput) {
      outputChannels = 2;
    }
    storeAudioParameters();
  }

  private int getOutputBufferSize(int sampleRate) {
    return sampleRate / 100;
  }

  private void storeAudioParameters() {
    int inputChannels;
    int outputBufferSize;
    int inputBufferSize;
    boolean aec;
    boolean agc;
    boolean ns;
    boolean lowLatencyOutput;
    boolean lowLatencyInput;
    boolean proAudio;
    synchronized (MrtcAudioManager.class) {
      inputChannels = hostInputChannels;
      outputBufferSize = hostOutputBufferSize;
      inputBufferSize = hostInputBufferSize;
      aec = hostAec;
      agc = hostAgc;
      ns = hostNs;
      lowLatencyOutput = hostLowLatencyOutput;
      lowLatencyInput = hostLowLatencyInput;
      proAudio = hostProAudio;
    }
    nativeCacheAudioParameters(sampleRate, outputChannels, inputChannels, aec, agc, ns,
        lowLatencyOutput, lowLatencyInput, proAudio, outputBufferSize, inputBufferSize,
        nativeAudioManager);
  }

  boolean isInitialized() {
    return initialized;
  }

  private native void nativeCacheAudioParameters(int sampleRate, int outputChannels,
      int inputChannels, boolean hardwareAEC, boolean hardwareAGC, boolean hardwareNS,
      boolean lowLatencyOutput, boolean lowLatencyInput, boolean proAudio, int outputBufferSize,
      int inputBufferSize, long nativeAudioManager);

  private native void nativeOnAudioRouteChanged(int audioRouteType, long nativeAudioManager);

  private native void nativeOnAudioInterrupted(boolean interrupted, long nativeAudioManager);
}
