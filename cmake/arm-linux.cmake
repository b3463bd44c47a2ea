# The whole suite, the host programs and the firmware built for 32-bit ARM
# Linux with the R5F's data model (ILP32, unsigned char, little-endian, VFPv3-D16
# hard float), static, and run under qemu-arm as a Cortex-R5F. ARMv7-A code,
# not -mcpu=cortex-r5: the linker will not mix R-profile objects with Debian's
# ARMv7-A C library; the R5 runs the ARMv7-A instructions GCC emits here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# -Wno-psabi: GCC's notes that the passing of some types changed in GCC 7.1
# concern mixing objects of old and new compilers, which no build here does.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mtune=cortex-r5 -mfpu=vfpv3-d16 -mfloat-abi=hard -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mtune=cortex-r5 -mfpu=vfpv3-d16 -mfloat-abi=hard -Wno-psabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu cortex-r5f)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
