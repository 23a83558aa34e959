# SPDX-License-Identifier: GPL-3.0-or-later
# The memory allocator of every program that scans (the application, its tests
# and the benchmarks).
#
# A scan builds hundreds of megabytes of small objects on its own thread while
# other threads list folders ahead of it. glibc's malloc grows a thread's heap a
# page at a time, and every growth is an mprotect() that waits for the address
# space lock the listing threads take too: on a million-entry tree the walk
# spent more time waiting there than building rows. jemalloc grows in large
# extents and keeps a cache per thread.
# On Windows the system heap keeps a low-fragmentation front end per size
# class and there is no jemalloc to link: the programs use it as it is.
if(WIN32)
    set(KESTRUNE_USE_JEMALLOC OFF)
else()
    option(KESTRUNE_USE_JEMALLOC "Link the programs with jemalloc (Debian package libjemalloc-dev)" ON)
endif()

add_library(kestrune_allocator INTERFACE)
if(KESTRUNE_USE_JEMALLOC)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
    target_link_libraries(kestrune_allocator INTERFACE PkgConfig::JEMALLOC)
    target_compile_definitions(kestrune_allocator INTERFACE KESTRUNE_WITH_JEMALLOC)
endif()
