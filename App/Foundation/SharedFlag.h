// A flag or number that one thread sets while others read it: every read and write is
// atomic. Its address is the plain value itself, so a stop flag is handed to engine calls
// and to the Interlocked functions as their cancel flag, and they read and write it
// atomically too.
#pragma once

#include "WinTypes.h"

#include <type_traits>

template <class T> class SharedValue {
    static_assert(std::is_integral_v<T>, "a shared value is a flag or a count");

public:
    constexpr SharedValue(T value = 0) : m_value(value) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    operator T() const { return __atomic_load_n(&m_value, __ATOMIC_SEQ_CST); }
    // The value stored, so that assignments chain as they do for plain values.
    T operator=(T value) {
        __atomic_store_n(&m_value, value, __ATOMIC_SEQ_CST);
        return value;
    }
    T Get() const { return *this; }
    T* operator&() { return &m_value; }
    const T* operator&() const { return &m_value; }

private:
    T m_value;
};

// The worker threads' stop flags and the engine's cancel flags.
using SharedFlag = SharedValue<LONG>;

// Whether a cancel or stop flag handed in by its address is set: it is set from another
// thread, so it is read atomically too.
inline bool FlagSet(const LONG* flag) {
    return flag && __atomic_load_n(flag, __ATOMIC_SEQ_CST) != 0;
}
