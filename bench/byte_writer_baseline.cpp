// The least a program can do to print one byte per write: read a file whole, then hand it to
// standard output, or with a port to a TCP connection to that port on the loopback interface, one
// write per byte. It stands beside the typewriter's printer figures as the floor for that way of
// writing; the connection is set up as the typewriter sets up a network printer's. With -w it first
// sleeps until a key comes on standard input, as the typewriter sleeps until Enter, so that both
// start writing from the same state.
//
//   byte_writer_baseline [-w] FILE [PORT | DEVICE]     (DEVICE: an absolute path to write into)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int connect_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int send_buffer = 8192;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  const int no_delay = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const bool wait_first = argc > 1 && std::string(argv[1]) == "-w";
  if (wait_first) {
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 3) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  const int fd = argc == 2           ? STDOUT_FILENO
                 : argv[2][0] == '/' ? open(argv[2], O_WRONLY | O_NOCTTY | O_CLOEXEC)
                                     : connect_loopback(std::atoi(argv[2]));
  if (fd < 0) return 1;
  char start = 0;
  if (wait_first && read(STDIN_FILENO, &start, 1) != 1) return 1;
  for (const char byte : bytes) {
    for (;;) {
      const ssize_t count = write(fd, &byte, 1);
      if (count == 1) break;
      if (count < 0 && errno == EINTR) continue;
      return 1;
    }
  }
  return 0;
}
