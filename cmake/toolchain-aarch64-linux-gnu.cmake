# SPDX-License-Identifier: AGPL-3.0-or-later
# Cross build for 64-bit ARM Linux with Debian's own tools (tools/setup.sh --arm64 installs
# them): the aarch64 cross compiler, the arm64 libraries that multiarch puts under
# /usr/lib/aarch64-linux-gnu, and qemu-user-static to run what the build makes.
# JUCE builds its juceaide helper for this machine on its own, with the host compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch makes "/" the arm64 system root: headers are shared, libraries live in their own
# folder, which CMake searches through CMAKE_LIBRARY_ARCHITECTURE. Programs are this machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the arm64 libraries' files only. JUCE clears this for juceaide's own build,
# for the rest of the configure: the project sets it back from OSMIRA_PKG_CONFIG_LIBDIR after.
set(OSMIRA_PKG_CONFIG_LIBDIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${OSMIRA_PKG_CONFIG_LIBDIR}")

# Tests, custom commands and test discovery run the arm64 programs through qemu, with "/" as the
# root in which it finds the arm64 loader and libraries. binfmt_misc is not needed.
find_program(OSMIRA_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${OSMIRA_QEMU_AARCH64};-L;/")
