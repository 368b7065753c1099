// VORBIX64: loads of one model name wait for each other; loads of different names do not. A
// thread that waited finds what the one before it loaded, so a file is never read twice at once,
// while a slow file holds up only the calls that name it.
#pragma once

class NameLoadLock {
  public:
    // Waits until no other thread holds the lock of `name` (counted, at most kMaxModelName
    // characters), then holds it.
    explicit NameLoadLock(const unsigned char* name);
    ~NameLoadLock();
    NameLoadLock(const NameLoadLock&) = delete;
    NameLoadLock& operator=(const NameLoadLock&) = delete;

  private:
    int entry_;
};
