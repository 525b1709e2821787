package qx.test;

/** Test-only: small static methods the JVM fixture's own test calls through JNI. */
public final class JvmProbe {
  private JvmProbe() {}

  public static String describe(String name, int value) {
    return name + "=" + (value * 2);
  }

  public static int liveThreads() {
    return Thread.activeCount();
  }

  public static void fail(String message) {
    throw new IllegalStateException(message);
  }
}
