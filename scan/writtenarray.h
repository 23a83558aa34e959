// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace DiskUsageGlobal {

// An array of fixed length whose elements are all written before any is read,
// made without the zeroing a std::vector does: on a large result that zeroing
// touches every page on one thread, a page fault at a time, before the threads
// that write the elements could have touched them side by side.
template<typename T>
class WrittenArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements come to life by being written");

public:
    // size elements, none written yet.
    void allocate(std::size_t size)
    {
        m_data.reset(size ? static_cast<T *>(::operator new(size * sizeof(T))) : nullptr);
        m_size = size;
    }
    void clear()
    {
        m_data.reset();
        m_size = 0;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T &operator[](std::size_t i) { return m_data.get()[i]; }
    const T &operator[](std::size_t i) const { return m_data.get()[i]; }
    const T *begin() const { return m_data.get(); }
    const T *end() const { return m_data.get() + m_size; }

private:
    struct Free
    {
        void operator()(T *data) const { ::operator delete(data); }
    };
    std::unique_ptr<T, Free> m_data;
    std::size_t m_size = 0;
};

} // namespace DiskUsageGlobal
