package org.mrtc.oxu;

/** Host stand-in of the SDK's EGL 1.4 holder: only the shared-context handle the encoder takes. */
public class EglBase14 {
  /** A shared EGL context, by its native handle. */
  public static class Context {
    private final long nativeEglContext;

    public Context(long nativeEglContext) {
      this.nativeEglContext = nativeEglContext;
    }

    public long getNativeEglContext() {
      return nativeEglContext;
    }
  }

  private EglBase14() {}
}
