#pragma once

#include <functional>
#include <utility>

namespace utility {

// A unit of work handed to a thread, the dispatcher or a timer. Whoever takes one ends its
// life with release().
class Runable {
  public:
    virtual void release() { delete this; }
    virtual ~Runable() = default;
    virtual void run() = 0;
};

template <typename T>
class MemberFuncRunable : public Runable {
  public:
    using Method = void (T::*)();
    MemberFuncRunable(T* object, Method method) : m_object(object), m_method(method) {}
    void run() override { (m_object->*m_method)(); }

  private:
    T* m_object;
    Method m_method;
};

template <typename T, typename A>
class MemberFuncRunable1 : public Runable {
  public:
    using Method = void (T::*)(A);
    MemberFuncRunable1(T* object, Method method, A argument)
        : m_object(object), m_method(method), m_argument(std::move(argument)) {}
    void run() override { (m_object->*m_method)(m_argument); }

  private:
    T* m_object;
    Method m_method;
    A m_argument;
};

template <typename F>
class FunctionRunable : public Runable {
  public:
    explicit FunctionRunable(F function) : m_function(std::move(function)) {}
    void run() override { m_function(); }

  private:
    F m_function;
};

// Heap runnables are created here so that their single owner is always explicit: the pointer
// goes straight to the mechanism that will release it.
template <typename F>
Runable* makeRunable(F function) {
    return new FunctionRunable<F>(std::move(function));
}

template <typename T>
Runable* makeRunable(T* object, void (T::*method)()) {
    return new MemberFuncRunable<T>(object, method);
}

template <typename T, typename A>
Runable* makeRunable(T* object, void (T::*method)(A), A argument) {
    return new MemberFuncRunable1<T, A>(object, method, std::move(argument));
}

}  // namespace utility
