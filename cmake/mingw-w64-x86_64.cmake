# Cross build for 64-bit Windows with Debian's mingw-w64. The POSIX thread
# model's drivers are named on purpose: Qt and the tests need std::thread,
# which the win32 model's libstdc++ lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELLUMOR_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELLUMOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLUMOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLUMOR_MINGW_TRIPLE}-windres)

# Programs carry their C and C++ runtimes and winpthreads inside, so that they
# run from any folder (and under Wine) with the system DLLs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${VELLUMOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The libraries cross-built by tools/windows-toolchain, from its prefix
# (VELLUMOR_WIN_PREFIX, as a cache variable or in the environment), are roots
# of their own; pkg-config looks at theirs alone, so that the host's ICU is
# never taken for the target's. The check programs CMake builds get the
# prefix too.
if(NOT VELLUMOR_WIN_PREFIX AND DEFINED ENV{VELLUMOR_WIN_PREFIX})
  set(VELLUMOR_WIN_PREFIX "$ENV{VELLUMOR_WIN_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELLUMOR_WIN_PREFIX)
if(VELLUMOR_WIN_PREFIX)
  foreach(part qt icu googletest)
    list(APPEND CMAKE_FIND_ROOT_PATH "${VELLUMOR_WIN_PREFIX}/${part}")
  endforeach()
  set(ENV{PKG_CONFIG_LIBDIR} "${VELLUMOR_WIN_PREFIX}/icu/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# The cross-built Qt runs the host's own Qt tools (moc, rcc, uic): Debian's,
# of the same version.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools are")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR AND EXISTS /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/Qt6HostInfo)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake
      CACHE PATH "Where the host's Qt CMake packages are")
endif()
