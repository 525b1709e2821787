# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain; the test programs
# run under qemu-aarch64 with the target's system root. The whole library and its unit tests, or
# with -DQX_CROSS_NEON=ON only the NEON components.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(QX_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
# The toolchain's own libraries under the system root, the arm64 packages installed beside the
# amd64 ones (Debian multiarch) in /usr/lib/aarch64-linux-gnu, with the shared headers.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${QX_AARCH64_SYSROOT} /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The toolchain's C library is searched first: with Debian's arm64 libc (multiarch) installed too,
# the loader would otherwise mix the two builds of glibc through the host's loader cache, and
# every program that starts a thread hangs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${QX_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${QX_AARCH64_SYSROOT}/lib)
