// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary: keeps the library buildable until its first class lands. Remove it then.
