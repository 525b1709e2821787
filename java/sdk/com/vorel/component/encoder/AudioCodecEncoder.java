package com.vorel.component.encoder;

import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Host stand-in of the platform AAC codec wrapper. It runs ffmpeg's AAC encoder as a child process
 * (PCM in on stdin, ADTS out on stdout) and hands back raw AAC frames as MediaCodec does: the
 * AudioSpecificConfig first (data type 1), then one frame per output, then an end-of-stream
 * marker after an empty input with timestamp -1. Wait times are in microseconds.
 */
public class AudioCodecEncoder {
  /** Test switch: the codec never reports the end of the stream (a wedged platform codec). */
  public static volatile boolean swallowEndOfStream = false;

  private static final long PRIMING_SAMPLES = 1024;

  private static final int[] RATES = {
      96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

  private final LinkedBlockingQueue<AudioCodecData> output = new LinkedBlockingQueue<>();
  private int channels;
  private int sampleRate;
  private int bitrate;
  private Process process;
  private OutputStream stdin;
  private Thread reader;
  private ByteBuffer input;
  private long firstPts = -1;
  private long framesOut;

  public AudioCodecEncoder() {}

  public boolean init(String mime, int channels, int sampleRate, int bitrate, int profile) {
    if (!"audio/mp4a-latm".equals(mime) || channels < 1 || channels > 2 || sampleRate <= 0) {
      return false;
    }
    this.channels = channels;
    this.sampleRate = sampleRate;
    this.bitrate = bitrate > 0 ? bitrate : 64000;
    return true;
  }

  public int start() {
    List<String> cmd = new ArrayList<>();
    String[] args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "s16le",
        "-ar", Integer.toString(sampleRate), "-ac", Integer.toString(channels), "-i", "pipe:0",
        "-c:a", "aac", "-b:a", Integer.toString(bitrate), "-f", "adts", "-flush_packets", "1",
        "pipe:1"};
    for (String a : args) {
      cmd.add(a);
    }
    try {
      process = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    } catch (IOException e) {
      return -1;
    }
    stdin = process.getOutputStream();
    output.add(new AudioCodecData(audioSpecificConfig(), 1, 0, 0, false));
    final DataInputStream in = new DataInputStream(process.getInputStream());
    reader = new Thread(() -> readLoop(in), "AudioCodecEncoder");
    reader.setDaemon(true);
    reader.start();
    return 0;
  }

  private byte[] audioSpecificConfig() {
    int index = 15;
    for (int i = 0; i < RATES.length; i++) {
      if (RATES[i] == sampleRate) {
        index = i;
      }
    }
    int v = (2 << 11) | (index << 7) | (channels << 3);
    return new byte[] {(byte) (v >> 8), (byte) v};
  }

  private void readLoop(DataInputStream in) {
    byte[] header = new byte[7];
    try {
      while (true) {
        in.readFully(header);
        int protectionAbsent = header[1] & 1;
        int length =
            ((header[3] & 3) << 11) | ((header[4] & 0xff) << 3) | ((header[5] & 0xff) >> 5);
        int headerSize = protectionAbsent == 1 ? 7 : 9;
        if (headerSize == 9) {
          in.readFully(new byte[2]);
        }
        byte[] payload = new byte[Math.max(0, length - headerSize)];
        in.readFully(payload);
        // ffmpeg's encoder starts with one frame of priming that a decoder plays; stamping the
        // output that much earlier puts every sound at the time of its input, as a platform
        // codec's timestamps do.
        long base = (firstPts < 0 ? 0 : firstPts) - PRIMING_SAMPLES * 1000000L / sampleRate;
        long pts = base + framesOut * 1024L * 1000000L / sampleRate;
        framesOut++;
        output.add(new AudioCodecData(payload, 0, 0, pts, false));
      }
    } catch (EOFException e) {
      // the encoder finished
    } catch (IOException e) {
      // the process went away
    }
    if (!swallowEndOfStream) {
      output.add(new AudioCodecData(null, 0, 0, -1, true));
    }
  }

  /** A direct buffer to fill with PCM; the same buffer every time. */
  public ByteBuffer getBuffer(long timeoutUs) {
    if (process == null) {
      return null;
    }
    if (input == null) {
      input = ByteBuffer.allocateDirect(64 * 1024);
    }
    input.clear();
    return input;
  }

  /** Queues size bytes of the buffer; size 0 with timestamp -1 ends the stream. */
  public int inputFrame(int size, long pts) {
    if (stdin == null) {
      return -1;
    }
    try {
      if (size == 0 && pts == -1) {
        stdin.close();
        stdin = null;
        return 0;
      }
      if (size < 0 || input == null || size > input.capacity()) {
        return -1;
      }
      if (firstPts < 0) {
        firstPts = pts;
      }
      byte[] bytes = new byte[size];
      input.position(0);
      input.get(bytes, 0, size);
      stdin.write(bytes);
      stdin.flush();
      return 0;
    } catch (IOException e) {
      return -1;
    }
  }

  public AudioCodecData tryRead(long timeoutUs) {
    try {
      return timeoutUs <= 0 ? output.poll() : output.poll(timeoutUs, TimeUnit.MICROSECONDS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      return null;
    }
  }

  public int stop() {
    try {
      if (stdin != null) {
        stdin.close();
        stdin = null;
      }
    } catch (IOException e) {
      return -1;
    }
    return 0;
  }

  public int release() {
    stop();
    if (process != null) {
      process.destroy();
      try {
        process.waitFor(5, TimeUnit.SECONDS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
      process.destroyForcibly();
      process = null;
    }
    if (reader != null) {
      try {
        reader.join(5000);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
      reader = null;
    }
    output.clear();
    return 0;
  }
}
