/*
 * Builds the image store for remote pictures, and returns none when no image decoder is installed.
 * Plain HTTP is allowed. Trust comes from the system PEM when it can be read, or else from the
 * built-in web roots with a warning.
 */
#include "ui/reader_page/picture_store.h"

#include "log/log.h"
#include "net/tls/tls.h"
#include "zarn_ui/image.h"

namespace mail {

std::shared_ptr<zarn_ui::ImageStore> make_picture_store(
    const std::shared_ptr<zarn_ui::FrameWaker>& waker) {
  zarn_ui::ImageDecoder decoder = zarn_ui::installed_image_decoder();
  if (!decoder) return nullptr;
  zarn_ui::ImageStoreOptions options;
  options.allow_http = true;
  if (auto pem = tls::trusted_pem()) {
    options.trusted_pem = std::move(*pem);
  } else {
    zlog::warn(zlog::app, "mail: pictures use the built-in roots only", {{"error", pem.error()}});
    options.trusted_pem = tls::web_roots_pem();
  }
  return std::make_shared<zarn_ui::ImageStore>(
      std::move(decoder), [waker] { waker->request_frame(); }, std::move(options));
}

}  // namespace mail
