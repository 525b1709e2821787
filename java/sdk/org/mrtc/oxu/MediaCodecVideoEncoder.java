package org.mrtc.oxu;

import android.view.Surface;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Host stand-in of the SDK's wrapper of Android's MediaCodec H.264 encoder. The native encoder
 * calls it exactly as on a device; here the codec is ffmpeg's libx264 run as a child process:
 * raw frames go to its stdin, and its output, an AVI stream, is cut into one Annex B access unit
 * per chunk. A key-frame request restarts the process, whose first picture is an IDR, and so
 * does a new rate: a device encoder applies setRates at once, and libx264 behind a pipe cannot
 * change its rate in a running process. A device does so without a key frame, so a rate within
 * a tenth of the running process's waits for a larger change (a key frame's restart keeps the
 * rate of the spare process already started for it): a congestion
 * controller moves the rate a little every few hundred milliseconds, and a key frame for each
 * such move would be a burst the device never sends. Only
 * H.264 exists here (no other encoder may stand behind the host codec).
 *
 * <p>The codec works like MediaCodec in what the native side can tell: a few direct input
 * buffers, outputs that become ready asynchronously and are polled, the presentation time given
 * with each input coming back with its output, end of stream after signalEndOfStream. The input
 * surface exists as an object, but nothing reads what is drawn into it, so that path yields no
 * output on the host. Texture input is encoded as a flat picture whose brightness follows the
 * texture name (Java cannot read the GL texture).
 *
 * <p>Tests switch the failures the native side handles with the static host fields below.
 * Thread-safe: the native encoder calls from its queue; a writer and a reader thread per codec
 * talk to ffmpeg.
 */
public class MediaCodecVideoEncoder {
  /** Codec types by position: the native side takes the element at its codec-type number. */
  public enum VideoCodecType {
    VIDEO_CODEC_UNKNOWN,
    VIDEO_CODEC_VP8,
    VIDEO_CODEC_VP9,
    VIDEO_CODEC_H264,
    VIDEO_CODEC_H265
  }

  /** One encoded output. */
  public static class OutputBufferInfo {
    public final int index;
    public final ByteBuffer buffer;
    public final boolean isKeyFrame;
    public final long presentationTimestampUs;
    public final boolean eos;

    public OutputBufferInfo(int index, ByteBuffer buffer, boolean isKeyFrame,
        long presentationTimestampUs, boolean eos) {
      this.index = index;
      this.buffer = buffer;
      this.isKeyFrame = isKeyFrame;
      this.presentationTimestampUs = presentationTimestampUs;
      this.eos = eos;
    }
  }

  // ---- host fault switches and observations (tests) ---------------------------------------

  /** dequeueInputBuffer throws. */
  public static volatile boolean hostThrowOnDequeueInput;
  /** When not 0, dequeueInputBuffer answers this (-1 none free, -2 codec failure). */
  public static volatile int hostDequeueInputIndex;
  /** dequeueOutputBuffer answers null: the codec holds every frame (a full queue). */
  public static volatile boolean hostStallOutput;
  /** The next dequeueOutputBuffer answers an info with index -1 (a hardware error), once. */
  public static volatile boolean hostHardwareErrorOnce;
  /** When not 0, the colour format the codec reports instead of 19 (I420). */
  public static volatile int hostColorFormat;
  /** initEncode answers false. */
  public static volatile boolean hostFailInitEncode;
  /** release throws. */
  public static volatile boolean hostThrowOnRelease;
  /** The next this many encodeBuffer inputs are taken and never answered (a codec's own drop). */
  public static volatile int hostSwallowInputs;

  /** Codecs configured and not yet released. */
  public static final AtomicInteger hostLiveCodecs = new AtomicInteger();
  /**
   * Arguments of the last initEncode: profile, level, mode, lowLatency, keyInterval, width,
   *  height, kbps, fps, bFrames.
   */
  public static volatile int[] hostLastInitArgs = new int[0];
  /** The last setRates arguments and the number of calls. */
  public static volatile int hostLastSetRatesKbps;
  public static volatile int hostLastSetRatesFps;
  public static final AtomicInteger hostSetRatesCalls = new AtomicInteger();
  /**
   * When set (system property "qx.encoder.rateLog"), every setRates call appends "wallclockUs
   * rate kbps" and every process start "wallclockUs start kbps" to this file: what a link test
   * needs to tell the encoder's share of a rate change from the network's.
   */
  public static volatile String hostRateLog = System.getProperty("qx.encoder.rateLog");
  public static final AtomicInteger hostEncodeTextureCalls = new AtomicInteger();
  /** ffmpeg processes started (one per key-frame request after the first frame, and at start). */
  public static final AtomicInteger hostProcessStarts = new AtomicInteger();
  /** ffmpeg processes spawned: those started, spares spawned ahead of a start among them. */
  public static final AtomicInteger hostProcessSpawns = new AtomicInteger();
  /** The command line of the last ffmpeg process. */
  public static volatile String hostLastCommand = "";
  /**
   * When the key frames handed out were taken as input (wall clock, us), oldest first; the
   * oldest go beyond 4096. Lets a test tie a stream's timestamps to the wall clock.
   */
  public static final ConcurrentLinkedQueue<Long> hostKeyFrameTakenUs =
      new ConcurrentLinkedQueue<>();

  public static void resetHostFaults() {
    hostThrowOnDequeueInput = false;
    hostDequeueInputIndex = 0;
    hostStallOutput = false;
    hostHardwareErrorOnce = false;
    hostColorFormat = 0;
    hostFailInitEncode = false;
    hostThrowOnRelease = false;
    hostSwallowInputs = 0;
  }

  // ---- state read by the native side ---------------------------------------------------------

  public Surface inputSurface;
  public int colorFormat;

  private static final int INPUT_BUFFER_COUNT = 4;
  // Frames the codec holds before dequeueInputBuffer says none is free.
  private static final int MAX_IN_FLIGHT = 6;

  private static final class Input {
    final byte[] data;
    final boolean keyFrame;
    final long ptsUs;
    final boolean endOfStream;
    // When the codec took the frame (wall clock, microseconds).
    final long takenUs = System.currentTimeMillis() * 1000L;

    Input(byte[] data, boolean keyFrame, long ptsUs, boolean endOfStream) {
      this.data = data;
      this.keyFrame = keyFrame;
      this.ptsUs = ptsUs;
      this.endOfStream = endOfStream;
    }
  }

  private final Object lock = new Object();
  private boolean configured; // guarded by lock
  private int width;
  private int height;
  private int fps;
  private int kbps; // guarded by lock
  private int processKbps; // the rate of the running process, writer thread only
  private int bitrateMode;
  private int profile;
  private int level;
  private int keyIntervalSec;
  private String pixelFormat = "yuv420p";
  private ByteBuffer[] inputBuffers;
  private boolean[] inputBusy; // guarded by lock
  private int nextInput; // guarded by lock
  private int inFlight; // guarded by lock: submitted and not yet output
  private int outputIndex; // guarded by lock
  private long textureFrames;

  private final ConcurrentLinkedQueue<OutputBufferInfo> outputs = new ConcurrentLinkedQueue<>();
  private LinkedBlockingQueue<Input> inputs;
  private Thread writer;

  // The running ffmpeg, touched by the writer thread only (and by release after the writer
  // ended; initEncode sets the first spare before the writer starts).
  private Process process;
  private Thread reader;
  // A process ended for a restart and its reader, still handing out its last frames while the
  // next process takes the next one: the next reader waits for this one, so outputs keep their
  // order. A device codec meets a requested key frame at its next frame; waiting for ffmpeg to
  // flush and exit first held the key frame up by tens of milliseconds more.
  private Process retiring;
  private Thread retiringReader;
  // Started with the running process's parameters, waiting to take over at the next switch.
  private Process spare;
  private int spareKbps;
  private long spareStartNs;
  // About what ffmpeg needs before it reads its first frame, where /proc cannot tell.
  private static final long SPARE_START_NS = 300_000_000L;
  // The longest initEncode waits for its first process to start.
  private static final long READY_TIMEOUT_NS = 3_000_000_000L;
  private final ArrayDeque<Long> processPts = new ArrayDeque<>(); // guarded by itself
  // When each of those frames was taken (wall clock, us); guarded by processPts.
  private final ArrayDeque<Long> processTakenUs = new ArrayDeque<>();
  private int framesInProcess;
  // Set by the writer before it ends a process for signalEndOfStream: the reader then reports
  // end of stream after the last output.
  private volatile boolean endOfStreamRequested;

  public MediaCodecVideoEncoder() {}

  public boolean initEncode(VideoCodecType type, int profile, int level, int bitrateMode,
      int lowLatency, int keyFrameIntervalSec, int width, int height, int kbps, int fps,
      int bFrames, boolean useSurface, EglBase14.Context sharedContext) {
    hostLastInitArgs = new int[] {profile, level, bitrateMode, lowLatency, keyFrameIntervalSec,
        width, height, kbps, fps, bFrames};
    if (hostFailInitEncode || type != VideoCodecType.VIDEO_CODEC_H264) {
      return false;
    }
    if (width <= 0 || height <= 0 || (width & 1) != 0 || (height & 1) != 0) {
      return false;
    }
    synchronized (lock) {
      if (configured) {
        return false;
      }
      this.width = width;
      this.height = height;
      this.fps = fps > 0 ? fps : 30;
      this.kbps = kbps > 0 ? kbps : 1000;
      this.bitrateMode = bitrateMode;
      this.profile = profile;
      this.level = level;
      this.keyIntervalSec = keyFrameIntervalSec;
      colorFormat = hostColorFormat != 0 ? hostColorFormat : 19;
      switch (colorFormat) {
        case 21:
        case 0x7FA30C00:
          pixelFormat = "nv12";
          break;
        case 39:
        case 0x7FA30C04:
          pixelFormat = "nv21";
          break;
        default:
          pixelFormat = "yuv420p";
          break;
      }
      inputBuffers = new ByteBuffer[INPUT_BUFFER_COUNT];
      inputBusy = new boolean[INPUT_BUFFER_COUNT];
      for (int i = 0; i < INPUT_BUFFER_COUNT; ++i) {
        inputBuffers[i] = ByteBuffer.allocateDirect(width * height * 3 / 2);
      }
      inFlight = 0;
      outputIndex = 0;
      outputs.clear();
      inputSurface = useSurface ? new Surface(width, height) : null;
      inputs = new LinkedBlockingQueue<>();
    }
    // A device's codec takes its first frame at once after start; ffmpeg needs a few hundred
    // ms to start, and the frames sent meanwhile would be more than the native side lets wait,
    // so the next ones would be dropped: a hole at the start of every stream. The process that
    // takes the first frame is therefore running before this returns, as a device's codec is
    // after configure and start.
    final Process first = spawn(this.kbps);
    awaitReadingInput(first);
    synchronized (lock) {
      spare = first;
      spareKbps = this.kbps;
      spareStartNs = System.nanoTime();
      writer = new Thread(this::writerLoop, "MediaCodecHostWriter");
      writer.setDaemon(true);
      writer.start();
      configured = true;
    }
    hostLiveCodecs.incrementAndGet();
    return true;
  }

  public ByteBuffer[] getInputBuffers() {
    synchronized (lock) {
      return configured ? inputBuffers : null;
    }
  }

  public int dequeueInputBuffer() {
    if (hostThrowOnDequeueInput) {
      throw new IllegalStateException("dequeueInputBuffer failed (host fault)");
    }
    if (hostDequeueInputIndex != 0) {
      return hostDequeueInputIndex;
    }
    synchronized (lock) {
      if (!configured) {
        return -2;
      }
      if (inFlight >= MAX_IN_FLIGHT) {
        return -1;
      }
      for (int n = 0; n < INPUT_BUFFER_COUNT; ++n) {
        final int i = (nextInput + n) % INPUT_BUFFER_COUNT;
        if (!inputBusy[i]) {
          inputBusy[i] = true;
          nextInput = (i + 1) % INPUT_BUFFER_COUNT;
          return i;
        }
      }
      return -1;
    }
  }

  public boolean encodeBuffer(
      boolean isKeyframe, int inputBuffer, int size, long presentationTimestampUs) {
    final byte[] data;
    synchronized (lock) {
      if (!configured || inputBuffer < 0 || inputBuffer >= INPUT_BUFFER_COUNT
          || !inputBusy[inputBuffer]) {
        return false;
      }
      final ByteBuffer buffer = inputBuffers[inputBuffer].duplicate();
      if (size != width * height * 3 / 2 || size > buffer.capacity()) {
        inputBusy[inputBuffer] = false;
        return false;
      }
      data = new byte[size];
      buffer.position(0);
      buffer.get(data, 0, size);
      inputBusy[inputBuffer] = false;
      if (hostSwallowInputs > 0) {
        --hostSwallowInputs;
        return true;
      }
      ++inFlight;
    }
    inputs.add(new Input(data, isKeyframe, presentationTimestampUs, false));
    return true;
  }

  public boolean encodeTexture(boolean isKeyframe, int oesTextureId, int unused,
      float[] transformationMatrix, long presentationTimestampUs) {
    hostEncodeTextureCalls.incrementAndGet();
    if (transformationMatrix == null || transformationMatrix.length != 16) {
      return false;
    }
    final byte[] data;
    synchronized (lock) {
      if (!configured || !"yuv420p".equals(pixelFormat)) {
        return false;
      }
      data = new byte[width * height * 3 / 2];
      final byte luma = (byte) (16 + (oesTextureId * 37 + textureFrames * 3) % 200);
      ++textureFrames;
      java.util.Arrays.fill(data, 0, width * height, luma);
      java.util.Arrays.fill(data, width * height, data.length, (byte) 128);
      ++inFlight;
    }
    inputs.add(new Input(data, isKeyframe, presentationTimestampUs, false));
    return true;
  }

  public OutputBufferInfo dequeueOutputBuffer() {
    if (hostHardwareErrorOnce) {
      hostHardwareErrorOnce = false;
      return new OutputBufferInfo(-1, null, false, -1, false);
    }
    if (hostStallOutput) {
      return null;
    }
    return outputs.poll();
  }

  public boolean releaseOutputBuffer(int index) {
    return index >= 0;
  }

  public boolean setRates(int kbps, int frameRate) {
    hostSetRatesCalls.incrementAndGet();
    logRate("rate", kbps);
    hostLastSetRatesKbps = kbps;
    hostLastSetRatesFps = frameRate;
    synchronized (lock) {
      // The writer restarts the process with this rate before the next frame.
      if (kbps > 0) {
        this.kbps = kbps;
      }
    }
    return true;
  }

  public int signalEndOfStream() {
    final LinkedBlockingQueue<Input> queue;
    synchronized (lock) {
      if (!configured) {
        return -1;
      }
      queue = inputs;
    }
    queue.add(new Input(null, false, 0, true));
    return 0;
  }

  public void release() {
    if (hostThrowOnRelease) {
      throw new IllegalStateException("release failed (host fault)");
    }
    final Thread writerThread;
    synchronized (lock) {
      if (!configured) {
        return;
      }
      configured = false;
      writerThread = writer;
      writer = null;
    }
    writerThread.interrupt();
    try {
      writerThread.join();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    stopProcess(true);
    discardSpare();
    outputs.clear();
    if (inputSurface != null) {
      inputSurface.release();
      inputSurface = null;
    }
    hostLiveCodecs.decrementAndGet();
  }

  // ---- writer thread -------------------------------------------------------------------------

  private void writerLoop() {
    try {
      while (true) {
        final Input input = inputs.take();
        if (input.endOfStream) {
          // Only a running process's reader may answer it: a flag left set would make the next
          // process report a second end of stream in the middle of later output.
          if (process != null) {
            // A retiring reader ending after the flag is set would take it for its own.
            finishRetiring();
            endOfStreamRequested = true;
            stopProcess(false);
          } else {
            outputs.add(new OutputBufferInfo(-2, null, false, 0, true));
          }
          continue;
        }
        if (process != null && framesInProcess > 0 && (input.keyFrame || newRateReady())) {
          retireProcess();
        }
        if (process == null && !startProcess()) {
          dropInput();
          continue;
        }
        synchronized (processPts) {
          processPts.add(input.ptsUs);
          processTakenUs.add(input.takenUs);
        }
        ++framesInProcess;
        try {
          final OutputStream stdin = process.getOutputStream();
          stdin.write(input.data);
          stdin.flush();
        } catch (IOException e) {
          stopProcess(true);
        }
        if (process != null && framesInProcess == 1) {
          // The next process starts once this one has its first frame: started before, it
          // would hold that frame up by as long as a start takes.
          spare = spawn(processKbps);
          spareKbps = processKbps;
          spareStartNs = System.nanoTime();
        }
      }
    } catch (InterruptedException e) {
      // release
    }
  }

  /**
   * Whether a new rate waits and a process with it has had time to start. The running process
   * keeps encoding meanwhile, so a new rate costs no frames, only a key frame.
   */
  private boolean newRateReady() {
    final int rate;
    synchronized (lock) {
      if (!rateChangeCounts(processKbps, kbps)) {
        return false;
      }
      rate = kbps;
    }
    if (spare == null || spareKbps != rate) {
      discardSpare();
      spare = spawn(rate);
      spareKbps = rate;
      spareStartNs = System.nanoTime();
      return spare == null;
    }
    final int reading = readingInput(spare);
    return reading == 1 || (reading < 0 && System.nanoTime() - spareStartNs >= SPARE_START_NS);
  }

  /**
   * Whether a process at `running` kbps no longer serves `wanted`: a constant-quality process has
   * no rate to change, and a small change is not worth a key frame (see the class comment).
   * Called with the lock held.
   */
  private boolean rateChangeCounts(int running, int wanted) {
    return bitrateMode != 0 && Math.abs(wanted - running) * 10 >= running;
  }

  private void dropInput() {
    synchronized (lock) {
      --inFlight;
    }
  }

  private static synchronized void logRate(String what, int kbps) {
    final String path = hostRateLog;
    if (path == null || path.isEmpty()) {
      return;
    }
    final long us = System.currentTimeMillis() * 1000 + (System.nanoTime() / 1000) % 1000;
    try (java.io.FileWriter log = new java.io.FileWriter(path, true)) {
      log.write(us + " " + what + " " + kbps + "\n");
    } catch (IOException e) {
      // A full disk loses the log, not the encoder.
    }
  }

  private boolean startProcess() {
    int rate;
    final boolean spareRateServes;
    synchronized (lock) {
      rate = kbps;
      spareRateServes = !rateChangeCounts(spareKbps, rate);
    }
    // ffmpeg takes longer to start than the codec holds frames: a process started on demand
    // would leave a hole in the video after every key-frame request, and hold the requested key
    // frame up by as long as a start takes (100-200 ms against a device codec's next frame).
    // The spare started after the previous switch is ready by then. A rate within a tenth of the
    // spare's waits for a larger change or the next restart, as it does in a running process.
    if (spare != null && spare.isAlive() && spareRateServes) {
      process = spare;
      rate = spareKbps;
      spare = null;
    } else {
      discardSpare();
      process = spawn(rate);
      if (process == null) {
        return false;
      }
    }
    hostProcessStarts.incrementAndGet();
    logRate("start", rate);
    processKbps = rate;
    framesInProcess = 0;
    if (retiring == null) {
      synchronized (processPts) {
        processPts.clear();
        processTakenUs.clear();
      }
    }
    final InputStream stdout = process.getInputStream();
    final Thread previous = retiringReader;
    reader = new Thread(() -> readerLoop(stdout, previous), "MediaCodecHostReader");
    reader.setDaemon(true);
    reader.start();
    return true;
  }

  /**
   * Whether ffmpeg has started and waits for its first frame (one of its threads blocks in
   * read(2) on its standard input): 1 yes, 0 not yet, -1 when /proc cannot tell.
   */
  private static int readingInput(Process process) {
    final java.io.File tasks = new java.io.File("/proc/" + process.pid() + "/task");
    final String[] ids = tasks.list();
    if (ids == null) {
      return process.isAlive() ? -1 : 0;
    }
    boolean seen = false;
    for (String id : ids) {
      try {
        final String call = new String(java.nio.file.Files.readAllBytes(
                                           java.nio.file.Paths.get(tasks.getPath(), id, "syscall")),
            java.nio.charset.StandardCharsets.US_ASCII);
        seen = true;
        // System call 0 (read) with descriptor 0 as its first argument.
        if (call.startsWith("0 0x0 ")) {
          return 1;
        }
      } catch (IOException e) {
        // A thread that ended meanwhile, or one that may not be looked at.
      }
    }
    return seen || !process.isAlive() ? 0 : -1;
  }

  /** Waits until the process reads its input (readingInput), at most READY_TIMEOUT_NS. */
  private static void awaitReadingInput(Process process) {
    if (process == null) {
      return;
    }
    final long end = System.nanoTime() + READY_TIMEOUT_NS;
    while (process.isAlive() && System.nanoTime() < end) {
      if (readingInput(process) != 0) {
        return;
      }
      try {
        Thread.sleep(2);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        return;
      }
    }
  }

  private void discardSpare() {
    if (spare == null) {
      return;
    }
    spare.destroyForcibly();
    try {
      spare.waitFor();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    spare = null;
  }

  private Process spawn(int rate) {
    final List<String> command = new ArrayList<>();
    final int gop = keyIntervalSec > 0 ? keyIntervalSec * fps : 1;
    // Raw frames need no probing; at a low frame rate ffmpeg would otherwise read seconds of
    // input before it answers the first frame.
    addAll(command, "ffmpeg", "-hide_banner", "-loglevel", "error", "-probesize", "32");
    addAll(command, "-analyzeduration", "0", "-f", "rawvideo");
    addAll(command, "-pix_fmt", pixelFormat, "-s", width + "x" + height, "-r", "" + fps);
    addAll(
        command, "-i", "pipe:0", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency");
    addAll(command, "-pix_fmt", "yuv420p");
    switch (profile) {
      case 0x10000:
      case 1:
        addAll(command, "-profile:v", "baseline");
        break;
      case 2:
        // x264 names the lowest profile its tools need, so the profile's tools are switched on.
        addAll(command, "-profile:v", "main", "-x264-params", "cabac=1");
        break;
      case 0x80000:
      case 8:
        addAll(command, "-profile:v", "high", "-x264-params", "cabac=1:8x8dct=1");
        break;
      default:
        break;
    }
    if (level == 0x200) {
      addAll(command, "-level", "3.1");
    } else if (level == 0x1000) {
      addAll(command, "-level", "4.1");
    }
    addAll(command, "-g", "" + gop, "-keyint_min", "" + gop, "-sc_threshold", "0");
    if (bitrateMode == 0) {
      addAll(command, "-crf", "23");
    } else if (bitrateMode == 2) {
      addAll(command, "-b:v", rate + "k", "-maxrate", rate + "k", "-bufsize", rate + "k");
    } else {
      addAll(command, "-b:v", rate + "k");
    }
    addAll(command, "-fps_mode", "passthrough", "-f", "avi", "pipe:1");
    hostLastCommand = String.join(" ", command);
    try {
      final ProcessBuilder builder = new ProcessBuilder(command);
      builder.redirectError(ProcessBuilder.Redirect.INHERIT);
      final Process spawned = builder.start();
      hostProcessSpawns.incrementAndGet();
      return spawned;
    } catch (IOException e) {
      return null;
    }
  }

  /**
   * Ends the running process for a restart without waiting for it: closing its input makes it
   * flush every frame and exit while the next process starts.
   */
  private void retireProcess() {
    finishRetiring();
    try {
      process.getOutputStream().close();
    } catch (IOException e) {
      stopProcess(true);
      return;
    }
    retiring = process;
    retiringReader = reader;
    process = null;
    reader = null;
  }

  /** Waits until the retiring process has handed out its last frame and exited. */
  private void finishRetiring() {
    if (retiring == null) {
      return;
    }
    awaitEnd(retiring, retiringReader);
    retiring = null;
    retiringReader = null;
  }

  /** Waits until `reader` handed out the last frame of `ended` and `ended` exited. */
  private static void awaitEnd(Process ended, Thread reader) {
    try {
      reader.join();
      ended.waitFor();
    } catch (InterruptedException e) {
      ended.destroyForcibly();
      Thread.currentThread().interrupt();
    }
  }

  /** Ends the running process: closes its input so it flushes every frame (unless `kill`). */
  private void stopProcess(boolean kill) {
    // The frames still counted below are then the running process's only.
    finishRetiring();
    if (process == null) {
      return;
    }
    try {
      process.getOutputStream().close();
    } catch (IOException e) {
      kill = true;
    }
    if (kill) {
      process.destroyForcibly();
    }
    final boolean lost = kill;
    awaitEnd(process, reader);
    if (lost) {
      // Frames the killed process never answered are gone.
      synchronized (processPts) {
        synchronized (lock) {
          inFlight = Math.max(0, inFlight - processPts.size());
        }
        processPts.clear();
        processTakenUs.clear();
      }
    }
    process = null;
    reader = null;
  }

  // ---- reader thread -------------------------------------------------------------------------

  private void readerLoop(InputStream stdout, Thread previous) {
    if (previous != null) {
      try {
        previous.join();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
    final DataInputStream in = new DataInputStream(stdout);
    try {
      // RIFF header, then chunks; only the movi list is descended into.
      final byte[] riff = new byte[12];
      in.readFully(riff);
      final byte[] fourcc = new byte[4];
      while (true) {
        in.readFully(fourcc);
        final long size = Integer.toUnsignedLong(Integer.reverseBytes(in.readInt()));
        final String tag = new String(fourcc, java.nio.charset.StandardCharsets.US_ASCII);
        if (tag.equals("LIST")) {
          in.readFully(fourcc);
          final String type = new String(fourcc, java.nio.charset.StandardCharsets.US_ASCII);
          if (!type.equals("movi")) {
            skip(in, size - 4);
          }
          continue;
        }
        if (tag.equals("00dc") || tag.equals("00db")) {
          final byte[] payload = new byte[(int) size];
          in.readFully(payload);
          if ((size & 1) != 0) {
            skip(in, 1);
          }
          if (size > 0) {
            deliver(payload);
          }
          continue;
        }
        skip(in, size + (size & 1));
      }
    } catch (EOFException e) {
      // the process ended
    } catch (IOException e) {
      // killed
    }
    if (endOfStreamRequested) {
      endOfStreamRequested = false;
      outputs.add(new OutputBufferInfo(-2, null, false, 0, true));
    }
  }

  private void deliver(byte[] rawPayload) {
    // A device's MediaCodec starts every unit with a 4-byte start code and the native side splits
    // units on exactly that; x264 writes 3-byte codes after the first unit, so widen them here.
    final byte[] payload = withLongStartCodes(rawPayload);
    final Long pts;
    final Long takenUs;
    synchronized (processPts) {
      pts = processPts.poll();
      takenUs = processTakenUs.poll();
    }
    final ByteBuffer buffer = ByteBuffer.allocateDirect(payload.length);
    buffer.put(payload);
    buffer.flip();
    final int index;
    synchronized (lock) {
      index = outputIndex++;
      if (inFlight > 0) {
        --inFlight;
      }
    }
    final boolean key = containsIdr(payload);
    if (key && takenUs != null) {
      hostKeyFrameTakenUs.add(takenUs);
      while (hostKeyFrameTakenUs.size() > 4096) {
        hostKeyFrameTakenUs.poll();
      }
    }
    outputs.add(new OutputBufferInfo(index, buffer, key, pts != null ? pts : 0, false));
  }

  static byte[] withLongStartCodes(byte[] data) {
    final java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream(data.length + 16);
    for (int i = 0; i < data.length; ++i) {
      if (i + 2 < data.length && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1
          && (i == 0 || data[i - 1] != 0)) {
        out.write(0);
      }
      out.write(data[i]);
    }
    return out.toByteArray();
  }

  private static boolean containsIdr(byte[] data) {
    for (int i = 0; i + 3 < data.length; ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 5) {
        return true;
      }
    }
    return false;
  }

  private static void skip(DataInputStream in, long count) throws IOException {
    long left = count;
    while (left > 0) {
      final long skipped = in.skip(left);
      if (skipped <= 0) {
        if (in.read() < 0) {
          throw new EOFException();
        }
        --left;
      } else {
        left -= skipped;
      }
    }
  }

  private static void addAll(List<String> list, String... items) {
    for (String item : items) {
      list.add(item);
    }
  }
}
