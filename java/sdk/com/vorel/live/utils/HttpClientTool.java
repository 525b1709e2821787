package com.vorel.live.utils;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.HttpURLConnection;
import java.net.URL;
import java.nio.charset.StandardCharsets;

/** Host stand-in of the SDK's HTTP client: a real HTTP POST with bounded waits. */
public final class HttpClientTool {
  /** Waits of one request, in milliseconds. */
  public static volatile int connectTimeoutMs = 3000;
  public static volatile int readTimeoutMs = 3000;

  private HttpClientTool() {}

  /**
   * POSTs body to url with the "name:value" headers. Returns the reply body of a 2xx answer and
   * an empty string for anything else (another status, a time-out, no connection).
   */
  public static String DoAndroidHttpPostRequest(String url, String[] headers, byte[] body) {
    HttpURLConnection connection = null;
    try {
      connection = (HttpURLConnection) new URL(url).openConnection();
      connection.setConnectTimeout(connectTimeoutMs);
      connection.setReadTimeout(readTimeoutMs);
      connection.setRequestMethod("POST");
      connection.setDoOutput(true);
      connection.setRequestProperty("Content-Type", "application/json");
      if (headers != null) {
        for (String header : headers) {
          int colon = header.indexOf(':');
          if (colon > 0) {
            connection.setRequestProperty(header.substring(0, colon), header.substring(colon + 1));
          }
        }
      }
      byte[] payload = body != null ? body : new byte[0];
      connection.setFixedLengthStreamingMode(payload.length);
      try (OutputStream out = connection.getOutputStream()) {
        out.write(payload);
      }
      int status = connection.getResponseCode();
      if (status < 200 || status >= 300) {
        return "";
      }
      try (InputStream in = connection.getInputStream()) {
        ByteArrayOutputStream reply = new ByteArrayOutputStream();
        byte[] chunk = new byte[8192];
        int n;
        while ((n = in.read(chunk)) > 0) {
          reply.write(chunk, 0, n);
        }
        return new String(reply.toByteArray(), StandardCharsets.UTF_8);
      }
    } catch (IOException | RuntimeException e) {
      return "";
    } finally {
      if (connection != null) {
        connection.disconnect();
      }
    }
  }
}
