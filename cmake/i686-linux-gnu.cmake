# The platform-neutral core built as 32-bit x86 Linux code with Debian's
# i686 cross compiler, against the i386 libraries of the multiarch set-up
# (zlib, GoogleTest, OpenSSL). The test programs run under qemu-i386, user-mode
# emulation, so the 32-bit build's arithmetic is exercised on machines whose
# kernel executes no 32-bit code. The linux32 preset builds Release, like the
# Windows programs, and without sanitizers, whose run-time does not work under
# user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# Libraries and their CMake packages are looked for in /usr/lib/i386-linux-gnu,
# not among the host's x86_64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config (which FindOpenSSL asks first) likewise reads only the i386
# packages' descriptions; the host's would point at the x86_64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
find_program(VELLAMONT_QEMU_I386 qemu-i386)
if(VELLAMONT_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELLAMONT_QEMU_I386})
else()
  message(WARNING "qemu-i386 (Debian's qemu-user) is missing: the linux32 tests cannot run")
endif()
