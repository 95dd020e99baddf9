/*
 * Records the speaker's tones as PCM samples. Opening the file writes a header for zero data at
 * once; after that, a tick that passes while a tone sounds is rendered into a reused buffer and
 * appended. The samples go out before the header that counts them, and the first failed write sets
 * a flag that stops all later ones.
 */
#include "platform/sound/wav_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>

namespace clacker::platform {
namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::uint16_t kBytesPerSample = 2;

// Stores the low 16 bits with the low byte first, whatever the host's order: 48000 (0xBB80)
// becomes 80 BB.
void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

// The canonical 44-byte header of a PCM file with one 16-bit channel.
std::array<std::uint8_t, kHeaderBytes> wav_header(std::uint32_t rate_hz, std::uint32_t data_bytes) {
  std::array<std::uint8_t, kHeaderBytes> h{
      'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0,   0,   0, 0, 0, 0,
      0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  // The RIFF size leaves out its own 8 leading bytes, so 44 - 8 = 36 header bytes count: 164 data
  // bytes give 200.
  put_u32(&h[4], 36 + data_bytes);
  put_u32(&h[16], 16);  // size of the format chunk
  put_u16(&h[20], 1);   // integer PCM
  put_u16(&h[22], 1);   // channels
  put_u32(&h[24], rate_hz);
  put_u32(&h[28], rate_hz * kBytesPerSample);
  put_u16(&h[32], kBytesPerSample);
  put_u16(&h[34], 8 * kBytesPerSample);
  put_u32(&h[40], data_bytes);
  return h;
}

}  // namespace

std::unique_ptr<WavOutput> WavOutput::create(const std::string& path, std::uint32_t rate_hz) {
  // Without O_NONBLOCK a FIFO that nobody reads would hold the start for ever; with it, such a
  // FIFO fails the open (ENXIO) and the tones go silent.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  // Blocking again, since write_at would take an EAGAIN for a lasting failure.
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::unique_ptr<WavOutput> output(new WavOutput(fd, rate_hz));
  // Doubles as the probe for a seekable file: pwrite fails on a pipe, and dropping the object
  // closes fd.
  output->write_header();
  if (output->failed_) return nullptr;
  return output;
}

WavOutput::WavOutput(int fd, std::uint32_t rate_hz) : fd_(fd), wave_(rate_hz) {}

WavOutput::~WavOutput() {
  ::close(fd_);
}

void WavOutput::speaker_on() {
  gate_on_ = true;
}

void WavOutput::set_divisor(std::uint16_t divisor) {
  wave_.set_divisor(divisor);
  // The gate alone makes no sound: speaker_on must come before the divisor, or the ticks that
  // follow add nothing.
  sounding_ = gate_on_;
}

void WavOutput::speaker_off(console::SpeakerStop) {
  gate_on_ = false;
  sounding_ = false;
}

void WavOutput::tick_passed() {
  if (!sounding_ || failed_) return;
  samples_.clear();
  wave_.add_tick(samples_);
  // The file holds little-endian samples, as this host does.
  static_assert(std::endian::native == std::endian::little);
  const std::size_t bytes = samples_.size() * kBytesPerSample;
  write_at(kHeaderBytes + data_bytes_, samples_.data(), bytes);
  // Grows even when the write failed, but failed_ then keeps write_header from storing the count.
  data_bytes_ += bytes;
  write_header();
}

void WavOutput::write_header() {
  const auto header = wav_header(wave_.rate_hz(), static_cast<std::uint32_t>(data_bytes_));
  write_at(0, header.data(), header.size());
}

void WavOutput::write_at(std::uint64_t offset, const void* bytes, std::size_t count) {
  const auto* next = static_cast<const std::uint8_t*>(bytes);
  while (count > 0 && !failed_) {
    const ssize_t written = ::pwrite(fd_, next, count, static_cast<off_t>(offset));
    // An interrupted call wrote nothing and is repeated; a short write goes on with the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return;
    }
    next += written;
    count -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
}

}  // namespace clacker::platform
