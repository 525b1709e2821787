package qx.test.foundation;

import org.mrtc.utils.VorelLog;

/** Test-only: logs through VorelLog from Java code, so the native log sees a Java caller. */
public final class VorelLogCaller {
  private VorelLogCaller() {}

  public static void logWarning(String tag, String message) {
    VorelLog.w(tag, message);
  }
}
