package com.vorel.component.encoder;

import java.nio.ByteBuffer;

/**
 * One output of {@link AudioCodecEncoder}: AAC bytes (or the codec configuration) in a direct
 * buffer.
 */
public final class AudioCodecData {
  private final ByteBuffer data;
  private final int dataType;
  private final int code;
  private final long pts;
  private final boolean eos;
  private final int position;

  AudioCodecData(byte[] bytes, int dataType, int code, long pts, boolean eos) {
    int n = bytes == null ? 0 : bytes.length;
    this.data = ByteBuffer.allocateDirect(Math.max(1, n));
    if (n > 0) {
      this.data.put(bytes);
      this.data.flip();
    }
    this.dataType = dataType;
    this.code = code;
    this.pts = pts;
    this.eos = eos;
    this.position = n;
  }

  public ByteBuffer getCodecData() {
    return data;
  }

  /** 1 for codec configuration data, 0 for an AAC frame. */
  public int getDataType() {
    return dataType;
  }

  /** 0: usable (more may follow); negative: nothing usable. */
  public int getCode() {
    return code;
  }

  public long getPts() {
    return pts;
  }

  public void release() {}

  public boolean getEos() {
    return eos;
  }

  public int getPosition() {
    return position;
  }
}
