/*
 * Exercises the time table and the null-window case with made-up handles, so no EGL display has to
 * be opened. The table is shared by the whole process, so the timing tests clear it before they
 * start.
 */
#include "platform/host/egl_android/egl_android_host.h"

#include "gtest/gtest.h"

namespace {

EGLDisplay FakeDisplay() { return reinterpret_cast<EGLDisplay>(0x10); }
// Gives distinct non-null handles: 1 becomes 0x110 and 2 becomes 0x120.
EGLSurface FakeSurface(int n) { return reinterpret_cast<EGLSurface>(0x100 + 0x10 * n); }

TEST(EglPresentationTime, RecordsTheLastTimePerSurface) {
  qx_host_egl_clear_presentation_times();
  EXPECT_EQ(qx_host_egl_last_presentation_time(FakeSurface(1)), -1);
  EXPECT_EQ(eglPresentationTimeANDROID(FakeDisplay(), FakeSurface(1), 40000000), EGL_TRUE);
  // Set between the two times of surface 1, to show that surfaces do not overwrite each other.
  EXPECT_EQ(eglPresentationTimeANDROID(FakeDisplay(), FakeSurface(2), 7), EGL_TRUE);
  EXPECT_EQ(eglPresentationTimeANDROID(FakeDisplay(), FakeSurface(1), 80000000), EGL_TRUE);
  EXPECT_EQ(qx_host_egl_last_presentation_time(FakeSurface(1)), 80000000);
  EXPECT_EQ(qx_host_egl_last_presentation_time(FakeSurface(2)), 7);
  // The overwritten time still counts as a call.
  EXPECT_EQ(qx_host_egl_presentation_time_calls(), 3);
  qx_host_egl_clear_presentation_times();
  EXPECT_EQ(qx_host_egl_last_presentation_time(FakeSurface(1)), -1);
  EXPECT_EQ(qx_host_egl_presentation_time_calls(), 0);
}

TEST(EglPresentationTime, RefusesMissingDisplayOrSurface) {
  qx_host_egl_clear_presentation_times();
  EXPECT_EQ(eglPresentationTimeANDROID(EGL_NO_DISPLAY, FakeSurface(1), 1), EGL_FALSE);
  EXPECT_EQ(eglPresentationTimeANDROID(FakeDisplay(), EGL_NO_SURFACE, 1), EGL_FALSE);
  EXPECT_EQ(qx_host_egl_presentation_time_calls(), 0);
  EXPECT_EQ(qx_host_egl_last_presentation_time(FakeSurface(1)), -1);
}

TEST(EglHostWindowSurface, NullWindowGivesNoSurface) {
  // The null window is refused first, so the fake display never reaches EGL.
  EXPECT_EQ(qx_host_egl_create_window_surface(FakeDisplay(), nullptr, nullptr), EGL_NO_SURFACE);
}

}  // namespace
