// A socket descriptor closed when it goes out of scope.
#pragma once

#include <unistd.h>

namespace cookhub {

class SocketHandle {
  public:
    // Takes the result of ::socket(); a negative value is a socket that failed.
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace cookhub
