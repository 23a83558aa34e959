// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <utility>

// The one rule by which a scan keeps its lists of largest things (a folder's
// largest items, the biggest files, each category's files, each run's ranked
// files), so that they all agree on ties.
namespace DiskUsageGlobal {

// Offers an item of the given size to the ranked list held in list from
// position first to its end: at most limit items, largest first. The item goes
// after every item that is not smaller, so on equal sizes the earlier offer
// stays ahead; whatever then lies beyond limit is dropped. An item no larger
// than the last of a full list is left out, and make() (which builds the item
// to insert) is not called for it. sizeOf(item) gives a kept item's size.
// Returns whether the item was kept; when it was not, no later offer that is
// no larger can be kept either, since the list's last size only ever grows.
template<typename List, typename Size, typename SizeOf, typename Make>
bool keepLargest(List &list, std::size_t first, std::size_t limit, Size size, SizeOf sizeOf, Make make)
{
    const std::size_t end = std::size_t(list.size());
    const bool full = end - first >= limit;
    if (full && !(sizeOf(std::as_const(list)[end - 1]) < size))
        return false;
    std::size_t place = end;
    while (place > first && sizeOf(std::as_const(list)[place - 1]) < size)
        --place;
    if (full)
        list.pop_back();   // the item goes before the last one, which falls off
    list.insert(list.begin() + std::ptrdiff_t(place), make());
    return true;
}

// The same for a list that holds nothing else.
template<typename List, typename Size, typename SizeOf, typename Make>
bool keepLargest(List &list, std::size_t limit, Size size, SizeOf sizeOf, Make make)
{
    return keepLargest(list, 0, limit, size, sizeOf, std::move(make));
}

} // namespace DiskUsageGlobal
