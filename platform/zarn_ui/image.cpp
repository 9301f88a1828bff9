/*
 * Builds pictures from RGBA buffers after checking their size, and keeps one process-wide decoder
 * behind a mutex so that installing it and reading it may happen on any thread.
 */
#include "zarn_ui/image.h"

#include <mutex>

namespace zarn_ui {

std::expected<Image, std::string> Image::from_rgba(int width, int height,
                                                   std::vector<std::uint8_t> rgba) {
  if (width < 1 || height < 1 || width > max_side || height > max_side) {
    return std::unexpected("picture size " + std::to_string(width) + "×" + std::to_string(height) +
                           " is outside 1…" + std::to_string(max_side));
  }
  // Computed in size_t from the two checked sides: a 2×3 picture needs 24 bytes, and any other
  // length is refused.
  const std::size_t expected =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (rgba.size() != expected) {
    return std::unexpected("picture data holds " + std::to_string(rgba.size()) + " bytes, not " +
                           std::to_string(expected));
  }
  Image image;
  image.data_ = std::make_shared<const Data>(Data{width, height, std::move(rgba)});
  return image;
}

namespace {
// Function-local statics are created on first use, so the mutex and the slot exist before any
// caller can reach them.
std::mutex& decoder_mutex() {
  static std::mutex m;
  return m;
}
ImageDecoder& decoder_slot() {
  static ImageDecoder d;
  return d;
}
}  // namespace

// Returns a copy under the lock, so callers invoke the decoder without holding the mutex; the copy
// is empty until a decoder is installed.
ImageDecoder installed_image_decoder() {
  std::lock_guard lock(decoder_mutex());
  return decoder_slot();
}

void install_image_decoder(ImageDecoder decoder) {
  std::lock_guard lock(decoder_mutex());
  decoder_slot() = std::move(decoder);
}

}  // namespace zarn_ui
