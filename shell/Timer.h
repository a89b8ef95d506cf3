// The frame timer: measures each frame's duration and runs a fixed table of periodic callbacks.
#pragma once

#include <cstdint>

// Abstract callback. The Timer calls the first two operations; the slots keep this order.
// The destructor is virtual (and last), so an owner may delete a callback through TFunctor*.
class TFunctor {
 public:
  virtual void operator()(const char* argument) = 0;
  virtual void operator()() = 0;
  virtual void Invoke(const char* argument) = 0;
  virtual void Invoke() = 0;
  virtual ~TFunctor() = default;
};

// A callback bound to one object of class T and to a member without argument (call kind 0)
// or a member taking a C string (call kind 1). Set `object` and the member the call kind uses.
template <class T>
class TSpecificFunctor : public TFunctor {
 public:
  void (T::*method)() = nullptr;
  void (T::*methodWithArgument)(const char*) = nullptr;
  T* object = nullptr;

  TSpecificFunctor() = default;
  TSpecificFunctor(T* obj, void (T::*fn)()) : method(fn), object(obj) {}
  TSpecificFunctor(T* obj, void (T::*fn)(const char*)) : methodWithArgument(fn), object(obj) {}

  void operator()(const char* argument) override { (object->*methodWithArgument)(argument); }
  void operator()() override { (object->*method)(); }
  void Invoke(const char* argument) override { (object->*methodWithArgument)(argument); }
  void Invoke() override { (object->*method)(); }
};

class Timer {
 public:
  static const int kMaxEntries = 50;

  int64_t frequency;      // ticks per second of the high-resolution counter
  int64_t now;            // counter value of the latest Update
  int64_t last;           // counter value of the previous Update (of Init before the first)
  double frameSeconds;    // seconds between the latest two Updates
  double secondsPerTick;  // 1 / frequency, set by Init; Update divides by frequency instead

  TFunctor* functors[kMaxEntries];     // not owned
  int callKinds[kMaxEntries];          // 0 = no argument, 1 = with the entry's argument
  const char* arguments[kMaxEntries];  // not copied
  double elapsed[kMaxEntries];  // seconds since the entry last fired; new entries start at -1
  double periods[kMaxEntries];  // seconds
  bool active[kMaxEntries];
  int count;  // entries in use, 0 to kMaxEntries

  Timer();

  // The single timer; created (and its clock started) on first use.
  static Timer* Instance();

  // Takes the game clock's current reading as the start and empties the table.
  void Init();
  // Measures the frame time on the game clock (ClockTicks) and fires every due active entry
  // (at most once each per frame).
  void Update();

  // Appends an inactive entry with elapsed -1 s. With the table full the entry is refused
  // and false returned.
  bool Add(TFunctor* functor, double periodSeconds, int callKind);
  // Takes the first entry of this functor out; later entries move down. Unknown: no change.
  void Remove(TFunctor* functor);
  void Activate(TFunctor* functor);
  void Deactivate(TFunctor* functor);
  // The string is kept by pointer, not copied.
  void SetArgument(TFunctor* functor, const char* argument);
  void SetPeriod(TFunctor* functor, double seconds);

 private:
  int Find(TFunctor* functor) const;  // -1 when not registered
  void ClearEntry(int i);
};

// The single Timer; null until Timer::Instance creates it and after Quit.
extern Timer* timer;
