package android.os;

/** Host stand-in of the platform's build description: fixed answers for a generic device. */
public final class Build {
  public static final String BRAND = "qx";
  public static final String DEVICE = "qxhost";
  public static final String ID = "QX1";
  public static final String MANUFACTURER = "qx";
  public static final String MODEL = "QX-HOST";
  public static final String PRODUCT = "qxhost";
  public static final String TYPE = "user";

  private Build() {}

  /** The platform version. */
  public static final class VERSION {
    public static final String RELEASE = "5.0";
    public static final int SDK_INT = 21;

    private VERSION() {}
  }
}
