package org.mrtc.utils;

/**
 * The SDK's Java log: lines logged here go into the native log, beside the native code's own
 * lines, with the Java caller's file and line.
 */
public class VorelLog {
  // Native log severities; nativeLog takes any other level as INFO.
  public static final int LS_SENSITIVE = 0;
  public static final int LS_VERBOSE = 1;
  public static final int LS_DEBUG = 2;
  public static final int LS_INFO = 3;
  public static final int LS_WARNING = 4;
  public static final int LS_ERROR = 5;

  private VorelLog() {}

  public static native void nativeLog(String file, int line, int level, String tag, String message);

  public static void v(String tag, String message) {
    log(LS_VERBOSE, tag, message);
  }

  public static void d(String tag, String message) {
    log(LS_DEBUG, tag, message);
  }

  public static void i(String tag, String message) {
    log(LS_INFO, tag, message);
  }

  public static void w(String tag, String message) {
    log(LS_WARNING, tag, message);
  }

  public static void e(String tag, String message) {
    log(LS_ERROR, tag, message);
  }

  private static void log(int level, String tag, String message) {
    // Frame 0 is log(), frame 1 the public level method, frame 2 its caller.
    StackTraceElement[] stack = new Throwable().getStackTrace();
    String file = null;
    int line = 0;
    if (stack.length > 2) {
      file = stack[2].getFileName();
      line = stack[2].getLineNumber();
    }
    nativeLog(file, line, level, tag, message);
  }
}
