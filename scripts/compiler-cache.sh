# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the set-up scripts: compiled objects are kept in a cache outside the
# checkout, so a fresh clone (CI's, a second worktree) builds from it instead of
# compiling everything again. Paths below the checkout are hashed relative to it,
# so another clone's folder still hits.
KESTRUNE_CCACHE_LAUNCHER=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrune/ccache}"
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$KESTRUNE_SOURCE_DIR}"
    export CCACHE_NOHASHDIR=1
    # Qt Test gives every test program its own source and build folders as two
    # macros, which only QFINDTESTDATA reads; hashed, they would make each test
    # compile again in every new clone.
    export CCACHE_IGNOREOPTIONS="${CCACHE_IGNOREOPTIONS:--DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    KESTRUNE_CCACHE_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
