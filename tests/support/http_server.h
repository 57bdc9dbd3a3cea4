// A small HTTP/1.0 server on 127.0.0.1 for the download tests: a few fixed routes, routes a test
// sets (files, errors, redirects), a record of the request paths it saw, and hostile routes: a
// stall that notices when its client hangs up, a short body, an endless body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt {

// Bytes of the routes' files: a pattern that shows a shifted or cut copy.
inline std::string pattern_bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 24);
  }
  return s;
}

class loopback_http {
 public:
  // Routes (the path before any query):
  //   /file.bin   200, file_body()
  //   /slow.bin   200, slow_body() in 10 pieces 50 ms apart
  //   /stall.bin  200 announcing 1 MB, sends 1000 bytes, then waits for the client to hang up
  //   /short.bin  200 announcing 10000 bytes, sends 3000 and closes
  //   /echo...    200, the request path as the body
  //   /endless    200 without a length, pattern bytes until the client hangs up (at most 64 MiB)
  //   a route set by set_route (the whole path with its query first, then the path before it)
  //   otherwise   404
  static std::string file_body() { return pattern_bytes(150000, 1); }
  static std::string slow_body() { return pattern_bytes(20000, 2); }

  loopback_http() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0) {
      close(listen_fd_);
      listen_fd_ = -1;
      return;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~loopback_http() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> conns;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
    if (listen_fd_ >= 0) close(listen_fd_);
  }

  bool ok() const { return listen_fd_ >= 0; }

  // Serves body with the status code for path (with a query: that request only). A code of 301 or
  // 302 sends body as the Location instead; stall, endless and cut behave as the routes /stall.bin,
  // /endless and /short.bin (body ignored).
  void set_route(const std::string& path, int code, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = {code, body};
  }
  // The routes a test can name as stalling or endless, without a length.
  static constexpr int stall = -1, endless = -2, cut = -3;
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }

  std::vector<std::string> paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }
  int stalled() const { return stalled_.load(); }
  int hangups() const { return hangups_.load(); }
  int slow_started() const { return slow_started_.load(); }

  // Waits (up to 10 s) until pred holds; false when it never did.
  template <typename Pred>
  static bool wait_for(Pred pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A port on 127.0.0.1 where nothing listens.
  static uint16_t closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      conns_.emplace_back([this, fd] {
        serve(fd);
        close(fd);
      });
    }
  }

  static bool send_all(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += size_t(n);
    }
    return true;
  }

  static std::string head(int code, size_t length) {
    return "HTTP/1.0 " + std::to_string(code) + (code == 200 ? " OK" : " Not Found") +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
  }

  // True when the peer closed its end (checked without blocking for long).
  bool peer_gone(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) return false;
    char c;
    return recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  void serve_stall(int fd) {
    if (!send_all(fd, head(200, 1000000) + pattern_bytes(1000, 3))) return;
    stalled_++;
    while (!stopping_) {
      if (peer_gone(fd)) {
        hangups_++;
        return;
      }
    }
  }

  void serve(int fd) {
    std::string req;
    char buf[2048];
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, size_t(n));
    }
    size_t sp1 = req.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return;
    std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      paths_.push_back(path);
    }
    std::string route = path.substr(0, path.find('?'));
    std::pair<int, std::string> set{0, ""};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = routes_.find(path);
      if (it == routes_.end()) it = routes_.find(route);
      if (it != routes_.end()) set = it->second;
    }
    if (set.first == 301 || set.first == 302) {
      send_all(fd, "HTTP/1.0 " + std::to_string(set.first) + " Moved\r\nLocation: " + set.second +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (set.first > 0) {
      send_all(fd, head(set.first, set.second.size()) + set.second);
    } else if (set.first == stall) {
      serve_stall(fd);
    } else if (set.first == cut) {
      send_all(fd, head(200, 10000) + pattern_bytes(3000, 4));
    } else if (set.first == endless || route == "/endless") {
      if (!send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"))
        return;
      std::string chunk = pattern_bytes(65536, 5);
      for (int i = 0; i < 1024 && !stopping_; i++)
        if (!send_all(fd, chunk)) return;
    } else if (route == "/file.bin") {
      std::string body = file_body();
      send_all(fd, head(200, body.size()) + body);
    } else if (route == "/slow.bin") {
      std::string body = slow_body();
      if (!send_all(fd, head(200, body.size()))) return;
      slow_started_++;
      for (size_t i = 0; i < 10 && !stopping_; i++) {
        if (!send_all(fd, body.substr(i * 2000, 2000))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    } else if (route == "/stall.bin") {
      serve_stall(fd);
    } else if (route == "/short.bin") {
      send_all(fd, head(200, 10000) + pattern_bytes(3000, 4));
    } else if (route.rfind("/echo", 0) == 0) {
      send_all(fd, head(200, path.size()) + path);
    } else {
      std::string body = "no such file\n";
      send_all(fd, head(404, body.size()) + body);
    }
  }

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> conns_;
  std::vector<std::string> paths_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::atomic<int> stalled_{0}, hangups_{0}, slow_started_{0};
};

}  // namespace vt
